/*
 * Declares a transcription provider that uploads meeting audio to an HTTP endpoint and hands back
 * a speaker-labelled transcript, together with the configuration and error types it works with.
 * Settings are checked when the configuration is constructed, so the provider receives values that
 * have already passed those rules. Callers enter through `transcribe`; the private helpers split
 * the work into input validation, audio and credential resolution, request building and sending.
 * Credentials, audio bytes, transport, time and waiting come in as injected collaborators, which
 * the provider co-owns through shared pointers.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Foundation/Error.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeeting/Processing/TranscriptionProvider.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingCredentials.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingHTTPTransport.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryExecutor.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryPolicy.h"

namespace zentavo::meeting::openai {

// Carries the broken rule as a `Kind`, so callers can branch on it without parsing the message
// text.
class OpenAIDiarizedTranscriptionConfigurationError final : public Error {
public:
    enum class Kind { invalidEndpoint, emptyModelID, invalidModelID, invalidMaximumAudioByteCount };
    explicit OpenAIDiarizedTranscriptionConfigurationError(Kind kind) : kind_(kind) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string message() const override;

private:
    Kind kind_;
};

// Has no setters: changing one setting means constructing a new configuration, which runs the
// checks again.
class OpenAIDiarizedTranscriptionConfiguration {
public:
    // Counted in decimal bytes, not binary megabytes: a file of 25 MiB is 26,214,400 bytes and is
    // over this limit.
    static constexpr std::int64_t apiMaximumAudioByteCount = 25'000'000;
    static constexpr const char* directOpenAIEndpoint = "https://api.openai.com/v1/audio/transcriptions";

    // Throws OpenAIDiarizedTranscriptionConfigurationError for the first rule that fails.
    OpenAIDiarizedTranscriptionConfiguration(std::string endpoint, std::string_view modelID, std::optional<std::string> modelVersion,
                                             std::int64_t maximumAudioByteCount, double timeout);

    // The accessors that return references point into this object, so a caller that may outlive
    // the configuration has to copy the string.
    [[nodiscard]] const std::string& endpoint() const { return endpoint_; }
    [[nodiscard]] const std::string& modelID() const { return modelID_; }
    [[nodiscard]] const std::optional<std::string>& modelVersion() const { return modelVersion_; }
    [[nodiscard]] std::int64_t maximumAudioByteCount() const { return maximumAudioByteCount_; }
    [[nodiscard]] double timeout() const { return timeout_; }

    // Compares member by member, the timeout included; two timeouts that differ by the smallest
    // fraction make the configurations unequal.
    friend bool operator==(const OpenAIDiarizedTranscriptionConfiguration&, const OpenAIDiarizedTranscriptionConfiguration&) = default;

private:
    std::string endpoint_;
    std::string modelID_;
    std::optional<std::string> modelVersion_;
    std::int64_t maximumAudioByteCount_;
    double timeout_;
};

// Separates audio that cannot be had, audio that fails its integrity check and audio over the size
// limit, so that the three can be handled differently.
class OpenAIMeetingAudioDataResolutionError final : public Error {
public:
    enum class Kind { unavailable, integrityCheckFailed, exceedsMaximumByteCount };
    explicit OpenAIMeetingAudioDataResolutionError(Kind kind) : kind_(kind) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string message() const override;

private:
    Kind kind_;
};

// Supplies the bytes of the meeting audio, checked against the asset's digest by whoever
// implements it. Throws OpenAIMeetingAudioDataResolutionError, or CancellationError on a stop.
class OpenAIMeetingAudioDataResolving {
public:
    // Virtual so that an implementation destroyed through this interface runs its own destructor
    // too.
    virtual ~OpenAIMeetingAudioDataResolving() = default;
    // The caller passes the size limit in, which lets an implementation refuse a large asset
    // before loading it. The result is one owned vector, so the whole recording sits in memory at
    // once; that makes the limit a bound on memory as well as on upload size.
    [[nodiscard]] virtual std::vector<std::uint8_t> audioData(const MeetingAssetReference& asset, std::int64_t maximumByteCount,
                                                              std::stop_token stop) = 0;
};

// Diarized transcription through the vendor's audio transcription service: one multipart upload,
// retried on temporary failures, and a bad answer asked for once more before the job fails.
class OpenAIDiarizedTranscriptionProvider final : public TranscriptionProvider {
public:
    using Clock = std::function<Date()>;
    using BoundaryGenerator = std::function<std::string()>;

    // `retrySleeper` and `boundaryGenerator` default to the waiting sleeper and a
    // "Zentavo-<UUID>" boundary; tests replace them.
    OpenAIDiarizedTranscriptionProvider(OpenAIDiarizedTranscriptionConfiguration configuration,
                                        std::shared_ptr<OpenAIMeetingCredentialProviding> credentials,
                                        std::shared_ptr<OpenAIMeetingAudioDataResolving> audioDataResolver,
                                        std::shared_ptr<OpenAIMeetingHTTPTransport> transport, Clock now,
                                        OpenAIMeetingRetryPolicy retryPolicy,
                                        std::shared_ptr<OpenAIMeetingRetrySleeping> retrySleeper = nullptr,
                                        BoundaryGenerator boundaryGenerator = nullptr);

    // Returns a copy, unlike the two accessors below, whose references are valid only while the
    // provider lives.
    [[nodiscard]] ProviderDescriptor descriptor() const override { return descriptor_; }
    [[nodiscard]] const OpenAIDiarizedTranscriptionConfiguration& configuration() const { return configuration_; }
    [[nodiscard]] const OpenAIMeetingRetryPolicy& retryPolicy() const { return retryPolicy_; }

    // Throws only MeetingProcessingFailure.
    TranscriptionResponse transcribe(const TranscriptionRequest& request, const MeetingProcessingExecutionContext& context) override;

private:
    TranscriptionResponse run(const TranscriptionRequest& request, const MeetingProcessingExecutionContext& context);
    // Builds the failure and returns it instead of throwing, so the throw stays visible at the
    // place that calls this. The retry disposition is a required argument: each caller has to
    // decide whether trying again makes sense.
    [[nodiscard]] MeetingProcessingFailure failure(MeetingProcessingFailureCode code, std::string message, RetryDisposition retry,
                                                   std::string diagnosticCode) const;
    std::optional<std::string> validateInput(const TranscriptionRequest& request, const MeetingProcessingExecutionContext& context) const;
    std::vector<std::uint8_t> resolveAudio(const TranscriptionRequest& request, const MeetingProcessingExecutionContext& context);
    OpenAIMeetingBearerCredential resolveCredential(const MeetingProcessingExecutionContext& context);
    // Takes the audio bytes as an argument, so `resolveAudio` has to succeed before a request can
    // be built.
    OpenAIHTTPRequest makeUploadRequest(const TranscriptionRequest& request, const std::vector<std::uint8_t>& audio,
                                        const std::optional<std::string>& languageHint, const MeetingProcessingJob& job) const;
    // Takes the request by const reference and so leaves it unchanged for the caller, which can
    // pass the same one again.
    OpenAIHTTPResponse send(const OpenAIHTTPRequest& request, const MeetingProcessingExecutionContext& context, const std::string& operation);

    // Members are initialized in the order declared here, whatever order a constructor lists them
    // in. The descriptor comes before the configuration, so its initializer must read the
    // constructor's parameter and not `configuration_`, which does not exist yet at that point.
    ProviderDescriptor descriptor_;
    OpenAIDiarizedTranscriptionConfiguration configuration_;
    std::shared_ptr<OpenAIMeetingCredentialProviding> credentials_;
    std::shared_ptr<OpenAIMeetingAudioDataResolving> audioDataResolver_;
    std::shared_ptr<OpenAIMeetingHTTPTransport> transport_;
    // Time is read through a callable, so a fixed date can be supplied and the output made
    // repeatable.
    Clock now_;
    BoundaryGenerator boundaryGenerator_;
    OpenAIMeetingRetryPolicy retryPolicy_;
    std::shared_ptr<OpenAIMeetingRetrySleeping> retrySleeper_;
};

}  // namespace zentavo::meeting::openai
