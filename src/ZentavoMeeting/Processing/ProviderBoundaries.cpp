/*
 * Converts the transcription and analysis requests, responses and configurations to and from keyed
 * JSON, and hashes a transcription configuration. Each encode and its decode share the same key
 * strings, so a key renamed on one side alone breaks the round trip. Requests hand their nested
 * configuration to the coder as one value under a single key. Most decoders read into locals and
 * then build the result by position, so the order inside the final braces matters as much as the
 * keys do.
 */
#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Processing/MeetingAnalysisProvider.h"
#include "ZentavoMeeting/Processing/TranscriptionProvider.h"

namespace zentavo::meeting {

// A field added to this type must be added here and in decode by hand, whereas the defaulted
// equality picks it up by itself. Without it in the JSON, two unequal configurations could be
// written identically.
void TranscriptionConfiguration::encode(json::Encoder& encoder) const {
    encoder.encode("languageHints", languageHints);
    encoder.encode("requestSpeakerDiarization", requestSpeakerDiarization);
    encoder.encode("knownSpeakerNames", knownSpeakerNames);
    encoder.encode("vocabularyHints", vocabularyHints);
}

TranscriptionConfiguration TranscriptionConfiguration::decode(const json::Decoder& decoder) {
    // Starts from the header's defaults and then assigns all four fields, so a configuration that
    // finishes decoding holds no leftover default.
    TranscriptionConfiguration configuration;
    configuration.languageHints = decoder.decode<std::vector<std::string>>("languageHints");
    configuration.requestSpeakerDiarization = decoder.decode<bool>("requestSpeakerDiarization");
    configuration.knownSpeakerNames = decoder.decode<std::vector<std::string>>("knownSpeakerNames");
    configuration.vocabularyHints = decoder.decode<std::vector<std::string>>("vocabularyHints");
    return configuration;
}

void TranscriptionRequest::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("recordingID", recordingID);
    encoder.encode("audioAsset", audioAsset);
    encoder.encode("recordingDuration", recordingDuration);
    encoder.encode("configuration", configuration);
}

TranscriptionRequest TranscriptionRequest::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    // Locals that are moved from below are left non-const on purpose of the move: std::move on a
    // const object would quietly copy instead.
    auto recordingID = decoder.decode<RecordingID>("recordingID");
    auto audioAsset = decoder.decode<MeetingAssetReference>("audioAsset");
    const auto duration = decoder.decode<MediaTimestamp>("recordingDuration");
    auto configuration = decoder.decode<TranscriptionConfiguration>("configuration");
    // Fills the struct by position, so this order must follow the member declarations: version,
    // recording, audio, duration, configuration.
    return {schemaVersion, std::move(recordingID), std::move(audioAsset), duration, std::move(configuration)};
}

void TranscriptionResponse::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("transcript", transcript);
    encoder.encode("provider", provider);
}

TranscriptionResponse TranscriptionResponse::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto transcript = decoder.decode<MeetingTranscript>("transcript");
    auto provider = decoder.decode<ProviderDescriptor>("provider");
    // Same positional rule as for the request: version, transcript, provider, as the struct
    // declares them.
    return {schemaVersion, std::move(transcript), std::move(provider)};
}

void MeetingAnalysisConfiguration::encode(json::Encoder& encoder) const {
    encoder.encode("requestedLanguageTag", requestedLanguageTag);
    encoder.encode("maximumTopicCount", maximumTopicCount);
    encoder.encode("includeActionItems", includeActionItems);
    encoder.encode("includeOpenQuestions", includeOpenQuestions);
}

MeetingAnalysisConfiguration MeetingAnalysisConfiguration::decode(const json::Decoder& decoder) {
    MeetingAnalysisConfiguration configuration;
    // The language tag and the topic limit may be absent and are read with decodeIfPresent, while
    // the two flags below use plain decode. Changing one of these calls changes which JSON
    // documents are accepted.
    configuration.requestedLanguageTag = decoder.decodeIfPresent<std::string>("requestedLanguageTag");
    configuration.maximumTopicCount = decoder.decodeIfPresent<std::int64_t>("maximumTopicCount");
    configuration.includeActionItems = decoder.decode<bool>("includeActionItems");
    configuration.includeOpenQuestions = decoder.decode<bool>("includeOpenQuestions");
    return configuration;
}

void MeetingAnalysisRequest::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("recording", recording);
    encoder.encode("transcript", transcript);
    encoder.encode("visualCandidates", visualCandidates);
    encoder.encode("captureEvents", captureEvents);
    encoder.encode("configuration", configuration);
}

MeetingAnalysisRequest MeetingAnalysisRequest::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto recording = decoder.decode<ImmutableRecordingReference>("recording");
    auto transcript = decoder.decode<MeetingTranscript>("transcript");
    // The local names here are shorter than the keys. The key strings are what must match encode;
    // the locals matter only for their place in the braces below.
    auto candidates = decoder.decode<std::vector<VisualCandidate>>("visualCandidates");
    auto events = decoder.decode<std::vector<CaptureTimelineEvent>>("captureEvents");
    auto configuration = decoder.decode<MeetingAnalysisConfiguration>("configuration");
    return {schemaVersion,       std::move(recording), std::move(transcript), std::move(candidates),
            std::move(events), std::move(configuration)};
}

// Ties a proposal to its candidate by identifier, so the link does not rest on the proposal's
// position in the visualRelevance list.
void CandidateVisualRelevanceProposal::encode(json::Encoder& encoder) const {
    encoder.encode("candidateID", candidateID);
    encoder.encode("proposal", proposal);
}

CandidateVisualRelevanceProposal CandidateVisualRelevanceProposal::decode(const json::Decoder& decoder) {
    auto candidateID = decoder.decode<VisualCandidateID>("candidateID");
    auto proposal = decoder.decode<VisualRelevanceProposal>("proposal");
    return {std::move(candidateID), std::move(proposal)};
}

void MeetingAnalysisResponse::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("analysisDraft", analysisDraft);
    // Topics and relevance proposals are written beside the draft under their own keys, not inside
    // it, and decode reads them back from the same level.
    encoder.encode("proposedTopics", proposedTopics);
    encoder.encode("visualRelevance", visualRelevance);
    encoder.encode("provider", provider);
}

MeetingAnalysisResponse MeetingAnalysisResponse::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto draft = decoder.decode<MeetingAnalysisDraft>("analysisDraft");
    auto topics = decoder.decode<std::vector<MeetingTopic>>("proposedTopics");
    auto relevance = decoder.decode<std::vector<CandidateVisualRelevanceProposal>>("visualRelevance");
    auto provider = decoder.decode<ProviderDescriptor>("provider");
    return {schemaVersion, std::move(draft), std::move(topics), std::move(relevance), std::move(provider)};
}

}  // namespace zentavo::meeting

// Mixes the same fields that equality compares, in a fixed order, so equal configurations get
// equal hashes. Leaving a field out would keep that rule but make configurations differing only
// there collide.
std::size_t std::hash<zentavo::meeting::TranscriptionConfiguration>::operator()(
    const zentavo::meeting::TranscriptionConfiguration& configuration) const noexcept {
    std::size_t seed = 0;
    // The shifted seed makes the result depend on order, so swapping two hints normally changes
    // the hash. The added constant makes a zero count: with seed 0 and value 0 the seed becomes
    // the constant instead of staying 0.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const auto mixList = [&](const std::vector<std::string>& list) {
        // The size goes in first to mark where a list ends. Speaker names {a} with vocabulary {b}
        // mix 1, a, 1, b, while names {a, b} with an empty vocabulary mix 2, a, b, 0; without
        // sizes both would mix just a, b.
        mix(list.size());
        for (const auto& text : list) mix(zentavo::TextHash{}(text));
    };
    mixList(configuration.languageHints);
    mix(configuration.requestSpeakerDiarization ? 1 : 0);
    mixList(configuration.knownSpeakerNames);
    mixList(configuration.vocabularyHints);
    return seed;
}
