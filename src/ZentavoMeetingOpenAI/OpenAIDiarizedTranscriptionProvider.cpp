/*
 * Uploads a meeting recording for transcription with speaker labels and returns the validated
 * transcript. `transcribe` wraps `run`, which checks the input, loads the audio, obtains the
 * credential, builds a multipart request, sends it, then decodes and maps the answer. An answer
 * with an unusable body is requested once more; a second one ends the run. Cancellation is checked
 * between steps, and failures leave as `MeetingProcessingFailure` with a code, retry advice and
 * diagnostic. The order matters: later steps rely on what `validateInput` has established.
 */
#include "ZentavoMeetingOpenAI/OpenAIDiarizedTranscriptionProvider.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/Unicode.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeetingOpenAI/HTTPFailureTranslator.h"
#include "ZentavoMeetingOpenAI/OpenAIDiarizedTranscriptionResponse.h"
#include "ZentavoMeetingOpenAI/OpenAIProviderSupport.h"

namespace zentavo::meeting::openai {

namespace {

using FailureCode = MeetingProcessingFailureCode;
using ResponseIssue = OpenAIDiarizedTranscriptionResponseIssue;

struct UploadFileMetadata {
    std::string fileName;
    std::string mimeType;
};

// Chooses the media type from the extension alone, not the content. "talk.M4A" gives
// "zentavo-meeting.m4a" with audio/mp4, while "talk" and "talk." give nothing, because an
// extension of fewer than two characters holds at most the dot.
std::optional<UploadFileMetadata> uploadMetadata(const std::string& relativePath) {
    std::string extension = std::filesystem::path(relativePath).extension().string();
    if (extension.size() < 2) return std::nullopt;
    extension = lowercased(extension.substr(1));
    std::string mime;
    if (extension == "flac") mime = "audio/flac";
    else if (extension == "mp3" || extension == "mpeg" || extension == "mpga") mime = "audio/mpeg";
    else if (extension == "mp4" || extension == "m4a") mime = "audio/mp4";
    else if (extension == "ogg") mime = "audio/ogg";
    else if (extension == "wav") mime = "audio/wav";
    else if (extension == "webm") mime = "audio/webm";
    else return std::nullopt;
    // The asset's own name never leaves the machine.
    return UploadFileMetadata{"zentavo-meeting." + extension, mime};
}

// A multipart/form-data body built part by part.
class MultipartFormData {
public:
    explicit MultipartFormData(std::string boundary) : boundary_(std::move(boundary)) {}

    // Name and value are written as given, without escaping, so quotes and line breaks have to be
    // kept out beforehand. The names used here are literals, the model identifier is checked for
    // control characters by the configuration, and the language is two lower-case letters.
    void appendText(std::string_view name, std::string_view value) {
        append("--" + boundary_ + "\r\n");
        append("Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n");
        append(value);
        append("\r\n");
    }
    void appendFile(std::string_view name, const UploadFileMetadata& file, const std::vector<std::uint8_t>& bytes) {
        append("--" + boundary_ + "\r\n");
        append("Content-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" + file.fileName + "\"\r\n");
        append("Content-Type: " + file.mimeType + "\r\n\r\n");
        // The audio goes in as raw bytes with no transfer encoding, which is why the boundary must
        // not occur within it.
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        append("\r\n");
    }
    // Callable only on an rvalue because it moves the body out, leaving the builder spent. The two
    // trailing hyphens mark the last boundary; without them the receiver would expect another
    // part.
    std::vector<std::uint8_t> finish() && {
        append("--" + boundary_ + "--\r\n");
        return std::move(body_);
    }
    void reserve(std::size_t size) { body_.reserve(size); }

private:
    void append(std::string_view text) { body_.insert(body_.end(), text.begin(), text.end()); }
    std::string boundary_;
    std::vector<std::uint8_t> body_;
};

bool isUsableBoundary(const std::string& boundary, const std::vector<std::uint8_t>& audio) {
    // 70 characters is the most the multipart format allows for a boundary.
    if (boundary.size() < 12 || boundary.size() > 70) return false;
    constexpr std::u32string_view extra = U"-'()+_.,/:=?";
    for (const char32_t scalar : unicodeScalars(boundary)) {
        if (!isMember(CharacterClass::alphanumerics, scalar) && extra.find(scalar) == std::u32string_view::npos) return false;
    }
    if (!isValidUtf8(boundary)) return false;
    // A boundary inside the audio could end the file part early. The search is for the bare text,
    // without its leading hyphens, so it refuses slightly more than strictly necessary.
    const auto found = std::search(audio.begin(), audio.end(), std::boyer_moore_horspool_searcher(boundary.begin(), boundary.end()));
    return found == audio.end();
}

// What the user is told when no credential can be had or the service cannot be reached.
const detail::ProviderFailureTexts transcriptionFailureTexts{"Meeting transcription authentication is not configured.", "The transcription credential service is unavailable.",
            "The transcription request could not reach its provider.", ""};

// The 8-character prefix and the usual 36-character UUID text make 44, inside the 12 to 70 that
// `isUsableBoundary` accepts.
std::string defaultBoundary() { return "Zentavo-" + Uuid::random().uuidString(); }

}  // namespace

// The last kind breaks out to the final return, so every path yields a text without a `default`
// label, and a compiler can still warn when a new kind is left out.
std::string OpenAIDiarizedTranscriptionConfigurationError::message() const {
    switch (kind_) {
        case Kind::invalidEndpoint: return "The transcription endpoint must be an HTTPS URL without embedded credentials.";
        case Kind::emptyModelID: return "The OpenAI transcription model identifier cannot be empty.";
        case Kind::invalidModelID: return "The OpenAI transcription model identifier contains unsupported characters.";
        case Kind::invalidMaximumAudioByteCount: break;
    }
    return "The audio upload limit must be between 1 byte and the OpenAI 25 MB file limit.";
}

std::string OpenAIMeetingAudioDataResolutionError::message() const {
    switch (kind_) {
        case Kind::unavailable: return "The meeting audio is unavailable.";
        case Kind::integrityCheckFailed: return "The meeting audio failed its integrity check.";
        case Kind::exceedsMaximumByteCount: break;
    }
    return "The meeting audio exceeds the configured upload limit.";
}

// Checks run in a fixed order and the first failure is the one thrown. The model identifier is
// trimmed beforehand, so one of blanks only counts as empty. The timeout is repaired and not
// refused: 0.2 and NaN both become 1 second. NaN needs its own test because `std::max(NaN, 1.0)`
// returns NaN.
OpenAIDiarizedTranscriptionConfiguration::OpenAIDiarizedTranscriptionConfiguration(std::string endpoint, std::string_view modelID,
                                                                                   std::optional<std::string> modelVersion,
                                                                                   std::int64_t maximumAudioByteCount, double timeout)
    : endpoint_(std::move(endpoint)),
      modelID_(trimming(modelID)),
      modelVersion_(std::move(modelVersion)),
      maximumAudioByteCount_(maximumAudioByteCount),
      timeout_(std::isnan(timeout) ? 1.0 : std::max(timeout, 1.0)) {
    using K = OpenAIDiarizedTranscriptionConfigurationError::Kind;
    if (!detail::isAcceptableEndpoint(endpoint_)) throw OpenAIDiarizedTranscriptionConfigurationError(K::invalidEndpoint);
    if (modelID_.empty()) throw OpenAIDiarizedTranscriptionConfigurationError(K::emptyModelID);
    // The length is counted in bytes, so 256 non-ASCII letters would be too many. Refusing control
    // characters keeps line breaks out of the form field that carries the identifier.
    if (modelID_.size() > 256 || anyScalarIsMember(CharacterClass::controls, modelID_)) {
        throw OpenAIDiarizedTranscriptionConfigurationError(K::invalidModelID);
    }
    if (maximumAudioByteCount < 1 || maximumAudioByteCount > apiMaximumAudioByteCount) {
        throw OpenAIDiarizedTranscriptionConfigurationError(K::invalidMaximumAudioByteCount);
    }
}

// `descriptor_` reads `configuration` before `configuration_` moves from it. Members initialise in
// declaration order, so it must stay declared ahead of `configuration_`. An empty clock, boundary
// generator or sleeper gets a default, but credentials, resolver and transport are dereferenced
// later without a check and must not be null.
OpenAIDiarizedTranscriptionProvider::OpenAIDiarizedTranscriptionProvider(
    OpenAIDiarizedTranscriptionConfiguration configuration, std::shared_ptr<OpenAIMeetingCredentialProviding> credentials,
    std::shared_ptr<OpenAIMeetingAudioDataResolving> audioDataResolver, std::shared_ptr<OpenAIMeetingHTTPTransport> transport, Clock now,
    OpenAIMeetingRetryPolicy retryPolicy, std::shared_ptr<OpenAIMeetingRetrySleeping> retrySleeper, BoundaryGenerator boundaryGenerator)
    : descriptor_{"openai-audio-transcriptions", configuration.modelID(), configuration.modelVersion()},
      configuration_(std::move(configuration)),
      credentials_(std::move(credentials)),
      audioDataResolver_(std::move(audioDataResolver)),
      transport_(std::move(transport)),
      now_(now ? std::move(now) : Clock(&Date::now)),
      boundaryGenerator_(boundaryGenerator ? std::move(boundaryGenerator) : BoundaryGenerator(&defaultBoundary)),
      retryPolicy_(retryPolicy),
      retrySleeper_(retrySleeper ? std::move(retrySleeper) : std::make_shared<TaskOpenAIMeetingRetrySleeper>()) {}

// Adds this provider's descriptor and prefix: "input.schema" becomes
// "openai.transcription.input.schema". Failures from `HTTPFailureTranslator` do not pass through
// here and keep their "openai.http." prefix.
MeetingProcessingFailure OpenAIDiarizedTranscriptionProvider::failure(FailureCode code, std::string message, RetryDisposition retry,
                                                                      std::string diagnosticCode) const {
    return MeetingProcessingFailure(code, std::move(message), retry, descriptor_, "openai.transcription." + diagnosticCode);
}

// The single exit for errors. Processing failures pass unchanged so their code and retry advice
// survive, a cancellation becomes the cancelled failure, and anything else turns into a corrupt
// response that is not retried.
TranscriptionResponse OpenAIDiarizedTranscriptionProvider::transcribe(const TranscriptionRequest& request,
                                                                      const MeetingProcessingExecutionContext& context) {
    try {
        return run(request, context);
    } catch (const MeetingProcessingFailure&) {
        throw;
    } catch (const CancellationError&) {
        throw MeetingProcessingFailure::cancelled();
    } catch (...) {
        throw failure(FailureCode::corruptResponse, "The transcription response could not be validated.", RetryDisposition::never(),
                      "response.invalid");
    }
}

// Runs before any audio is read or credential requested, so a request refused here costs neither.
// Returns the cleaned language hint, or nothing if none was given. Every refusal is final, since
// the same request would fail again.
std::optional<std::string> OpenAIDiarizedTranscriptionProvider::validateInput(const TranscriptionRequest& request,
                                                                              const MeetingProcessingExecutionContext& context) const {
    const auto refuse = [this](FailureCode code, std::string message, std::string diagnostic) {
        return failure(code, std::move(message), RetryDisposition::never(), "input." + diagnostic);
    };
    if (!request.schemaVersion.isSupported()) throw refuse(FailureCode::invalidInput, "The meeting transcription schema is unsupported.", "schema");
    if (context.job().kind != MeetingProcessingKind::transcription) {
        throw refuse(FailureCode::invalidInput, "The processing job is not a transcription job.", "job-kind");
    }
    if (request.recordingDuration.milliseconds() <= 0) {
        throw refuse(FailureCode::invalidInput, "Meeting transcription requires a positive recording duration.", "duration");
    }
    if (request.audioAsset.byteCount() < 1) throw refuse(FailureCode::invalidInput, "Meeting transcription requires nonempty audio.", "empty-audio");
    // This tests the size the asset declares; `resolveAudio` later measures the bytes actually
    // delivered.
    if (request.audioAsset.byteCount() > configuration_.maximumAudioByteCount()) {
        throw refuse(FailureCode::unsupportedMedia, "The meeting audio exceeds the configured upload limit.", "audio-too-large");
    }
    const TranscriptionConfiguration& wanted = request.configuration;
    if (!wanted.requestSpeakerDiarization) {
        throw refuse(FailureCode::invalidInput, "This transcription provider requires speaker diarization.", "diarization-required");
    }
    if (!wanted.knownSpeakerNames.empty()) {
        throw refuse(FailureCode::invalidInput, "Known speakers require reference audio that this request does not include.",
                     "speaker-references-required");
    }
    if (!wanted.vocabularyHints.empty()) {
        throw refuse(FailureCode::invalidInput, "Vocabulary hints are not supported by this diarization provider.", "vocabulary-unsupported");
    }
    // `makeUploadRequest` dereferences the result of the same lookup without testing it and relies
    // on this refusal.
    if (!uploadMetadata(request.audioAsset.relativePath())) {
        throw refuse(FailureCode::unsupportedMedia, "The meeting audio format is not supported for transcription.", "audio-format");
    }
    std::vector<std::string> hints;
    // Blank hints are dropped before counting, so {" EN ", ""} leaves just "en". Repeats are not
    // merged: {"en", "en"} counts as two and is refused.
    for (const std::string& hint : wanted.languageHints) {
        std::string cleaned = lowercased(trimming(hint));
        if (!cleaned.empty()) hints.push_back(std::move(cleaned));
    }
    if (hints.size() > 1) throw refuse(FailureCode::invalidInput, "This diarization provider accepts at most one language hint.", "language-count");
    if (hints.empty()) return std::nullopt;
    const std::string& hint = hints.front();
    // Tests the shape only, after lower-casing: "DE" passes as "de", while "eng" and "en-us" are
    // refused.
    if (hint.size() != 2 || !std::all_of(hint.begin(), hint.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        throw refuse(FailureCode::invalidInput, "The transcription language hint must be an ISO 639-1 code.", "language");
    }
    return hint;
}

// Fetches the audio and translates the resolver's errors. An oversized file or failed integrity
// check is final, whereas unavailable audio may be retried at once because a later read can
// succeed.
std::vector<std::uint8_t> OpenAIDiarizedTranscriptionProvider::resolveAudio(const TranscriptionRequest& request,
                                                                            const MeetingProcessingExecutionContext& context) {
    const std::int64_t limit = configuration_.maximumAudioByteCount();
    const auto tooLarge = [this] {
        return failure(FailureCode::unsupportedMedia, "The meeting audio exceeds the configured upload limit.", RetryDisposition::never(),
                       "audio.too-large");
    };
    const auto unavailable = [this] {
        return failure(FailureCode::storage, "The meeting audio could not be read safely.", RetryDisposition::immediate(), "audio.unavailable");
    };
    std::vector<std::uint8_t> audio;
    try {
        audio = audioDataResolver_->audioData(request.audioAsset, limit, context.stopToken());
    } catch (const CancellationError&) {
        throw MeetingProcessingFailure::cancelled();
    } catch (const MeetingProcessingFailure&) {
        throw;
    } catch (const OpenAIMeetingAudioDataResolutionError& error) {
        using K = OpenAIMeetingAudioDataResolutionError::Kind;
        if (error.kind() == K::exceedsMaximumByteCount) throw tooLarge();
        if (error.kind() == K::integrityCheckFailed) {
            throw failure(FailureCode::invalidInput, "The meeting audio failed its integrity check.", RetryDisposition::never(), "audio.integrity");
        }
        throw unavailable();
    } catch (...) {
        // An unknown exception may be a side effect of stopping, so cancellation is checked first;
        // otherwise a stopped job could be reported as a retryable storage failure.
        context.checkCancellation();
        throw unavailable();
    }
    // The resolver was given the limit, but its result is measured again and not assumed to obey
    // it.
    if (static_cast<std::int64_t>(audio.size()) > limit) throw tooLarge();
    // The size must match exactly: an asset declared as 1,000 bytes that resolves to 999 is
    // refused, so truncated audio is not uploaded.
    if (static_cast<std::int64_t>(audio.size()) != request.audioAsset.byteCount()) {
        throw failure(FailureCode::invalidInput, "The resolved meeting audio does not match its immutable metadata.", RetryDisposition::never(),
                      "audio.byte-count-mismatch");
    }
    return audio;
}

// The shared helper does the work; the callback makes its failures carry this provider's
// descriptor and diagnostic prefix.
OpenAIMeetingBearerCredential OpenAIDiarizedTranscriptionProvider::resolveCredential(const MeetingProcessingExecutionContext& context) {
    return detail::resolveCredential(*credentials_, context, transcriptionFailureTexts,
        [this](FailureCode code, std::string message, RetryDisposition retry, std::string diagnosticCode) {
            return failure(code, std::move(message), retry, std::move(diagnosticCode));
        });
}

// Builds everything except the `Authorization` header, which `run` adds. An unusable boundary ends
// the attempt; no second one is generated.
OpenAIHTTPRequest OpenAIDiarizedTranscriptionProvider::makeUploadRequest(const TranscriptionRequest& request,
                                                                         const std::vector<std::uint8_t>& audio,
                                                                         const std::optional<std::string>& languageHint,
                                                                         const MeetingProcessingJob& job) const {
    const std::string boundary = boundaryGenerator_();
    if (!isUsableBoundary(boundary, audio)) {
        throw failure(FailureCode::invalidInput, "The transcription upload could not be encoded safely.", RetryDisposition::never(),
                      "multipart.boundary");
    }
    const UploadFileMetadata file = *uploadMetadata(request.audioAsset.relativePath());
    MultipartFormData form(boundary);
    // Leaves 1,024 bytes for the text around the audio to avoid regrowing a large buffer. It is an
    // allowance, not a limit.
    form.reserve(audio.size() + 1024);
    form.appendText("model", configuration_.modelID());
    form.appendText("response_format", "diarized_json");
    form.appendText("chunking_strategy", "auto");
    if (languageHint) form.appendText("language", *languageHint);
    form.appendFile("file", file, audio);

    OpenAIHTTPRequest upload;
    upload.url = configuration_.endpoint();
    upload.method = "POST";
    upload.timeoutSeconds = configuration_.timeout();
    // The body has to be finished before the headers are listed, because `Content-Length` is taken
    // from its size.
    upload.body = std::move(form).finish();
    upload.headerFields = {
        {"Content-Type", "multipart/form-data; boundary=" + boundary},
        {"Accept", "application/json"},
        {"User-Agent", std::string(detail::userAgent)},
        {"X-Client-Request-Id", detail::clientRequestID(job)},
        {"Content-Length", std::to_string(upload.body.size())},
    };
    return upload;
}

// The 0.4 matches the fraction `run` reports for the transcribing stage; change the two together.
OpenAIHTTPResponse OpenAIDiarizedTranscriptionProvider::send(const OpenAIHTTPRequest& request, const MeetingProcessingExecutionContext& context,
                                                             const std::string& operation) {
    return detail::sendWithRetries(request, *transport_, retryPolicy_, *retrySleeper_, context,
                                   {operation, MeetingProcessingStage::transcribing, 0.4}, transcriptionFailureTexts,
        [this](FailureCode code, std::string message, RetryDisposition retry, std::string diagnosticCode) {
            return failure(code, std::move(message), retry, std::move(diagnosticCode));
        });
}

TranscriptionResponse OpenAIDiarizedTranscriptionProvider::run(const TranscriptionRequest& request,
                                                               const MeetingProcessingExecutionContext& context) {
    using S = MeetingProcessingStage;
    context.checkCancellation();
    const std::optional<std::string> languageHint = validateInput(request, context);
    detail::reportStage(context, S::preparingMedia, 0.05, "Preparing privacy-scoped meeting audio.");
    const std::vector<std::uint8_t> audio = resolveAudio(request, context);
    context.checkCancellation();
    detail::reportStage(context, S::uploading, 0.2, "Preparing the bounded transcription upload.");
    // Requested only once input and audio have been accepted, so a run that fails earlier never
    // touches the credential store.
    const OpenAIMeetingBearerCredential credential = resolveCredential(context);
    context.checkCancellation();
    OpenAIHTTPRequest upload = makeUploadRequest(request, audio, languageHint, context.job());
    upload.setHeader("Authorization", "Bearer " + credential.bearerToken());
    detail::reportStage(context, S::transcribing, 0.4, "Transcribing the meeting audio.");

    OpenAIHTTPResponse answer = send(upload, context, "Transcription");
    // Runs at most twice. The first pass may end in a resend; the second has `recovery` set and
    // either returns or throws. A status outside 200 to 299 throws in either pass, so this
    // recovery covers only unusable bodies.
    for (bool recovery = false;; recovery = true) {
        context.checkCancellation();
        if (answer.statusCode < 200 || answer.statusCode > 299) {
            throw HTTPFailureTranslator::failure(answer.statusCode, answer, descriptor_);
        }
        // Starts as the too-large issue, which stands if the body exceeds 10,000,000 bytes and
        // decoding is skipped. An answer the transport cut at its default of 10,000,001 bytes is
        // therefore refused here and never parsed as if complete.
        std::variant<TranscriptionResponse, ResponseIssue> outcome = ResponseIssue::body(ResponseIssue::Reason::tooLarge);
        if (answer.body.size() <= 10'000'000) {
            detail::reportStage(context, S::diarizing, 0.85, "Validating speaker-labeled transcript segments.");
            auto decoded = detail::decodeDiarizedPayload(answer.body);
            if (auto* issue = std::get_if<ResponseIssue>(&decoded)) {
                outcome = *issue;
            } else {
                // Decoding and mapping can each yield an issue, and both end up in `outcome`, so a
                // malformed payload and one that fails to map share the same recovery path.
                outcome = detail::mapDiarizedPayload(std::get<DiarizedTranscriptionPayload>(decoded),
                                                     {request, languageHint, context.job().operationID, descriptor_, now_()});
            }
        }
        if (auto* response = std::get_if<TranscriptionResponse>(&outcome)) {
            // Last chance to honour a stop: after this the completed stage is reported and the
            // transcript returned.
            context.checkCancellation();
            detail::reportStage(context, S::completed, 1.0, "The speaker-labeled transcript is ready.");
            return std::move(*response);
        }
        const ResponseIssue issue = std::get<ResponseIssue>(outcome);
        context.checkCancellation();
        if (recovery) {
            // Built directly and not through `failure()`, so the issue's own diagnostic code is
            // used without the prefix being added.
            throw MeetingProcessingFailure(FailureCode::corruptResponse, issue.failureMessage(), RetryDisposition::never(), descriptor_,
                                           issue.diagnosticCode());
        }
        context.report(MeetingProcessingProgress{context.job().id, S::diarizing, UnitConfidence(0.85), 1, 2,
                                                 issue.progressText() + " Retrying transcription once with a fresh provider response.",
                                                 MeetingProcessingProgressActivity::retryScheduled});
        context.checkCancellation();
        // Sends the same request again, with the same boundary, audio and credential; nothing is
        // rebuilt or resolved anew.
        answer = send(upload, context, "Transcription recovery");
    }
}

}  // namespace zentavo::meeting::openai
