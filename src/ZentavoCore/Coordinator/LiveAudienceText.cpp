/*
 * Picks the text for a failure by rethrowing the exception and matching its type; types not listed
 * here end in the fixed fallback, so a new error type stays hidden until it gets its own handler.
 */
#include "ZentavoCore/Coordinator/LiveAudienceText.h"

#include "Foundation/Error.h"
#include "ZentavoCore/Coordinator/RecordingCoordinatorError.h"
#include "ZentavoCore/Media/MediaPipelineError.h"
#include "ZentavoCore/Media/MediaWriterError.h"
#include "ZentavoCore/Recording/OutputFileError.h"
#include "ZentavoCore/Settings/RecordingStateError.h"

namespace zentavo::core {

std::string liveAudienceText(const std::exception_ptr& error) {
    try {
        // A null pointer throws nothing, skips the handlers and yields the fallback as well.
        if (error) std::rethrow_exception(error);
    } catch (const OutputFileError& e) {
        return e.audienceMessage();
    } catch (const MediaWriterError& e) {
        return e.audienceMessage();
    } catch (const MediaPipelineError& e) {
        return e.message();  // fixed texts
    } catch (const RecordingCoordinatorError& e) {
        return e.message();  // fixed texts, and source rules that name displays and modes
    } catch (const RecordingStateError& e) {
        return e.message();  // names phases
    } catch (const CancellationError& e) {
        return e.message();
    } catch (...) {
    }
    return std::string(liveAudienceFallbackText);
}

}  // namespace zentavo::core
