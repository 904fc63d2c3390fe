/*
 * Does the file work behind saving and loading a workspace document. A save checks the
 * destination, encodes, compares with the bytes on disk and writes only on a difference; a load
 * reads up to a size limit and leaves decoding to the template in the header. Failures from the
 * file and JSON layers are translated into WorkspaceDocumentStoreError, while cancellation passes
 * through unchanged.
 */
#include "ZentavoWorkspace/AtomicWorkspaceDocumentStore.h"

#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/RegularFile.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zentavo::workspace {
namespace {

using Failure = WorkspaceDocumentStoreError;

}  // namespace

AtomicWorkspaceDocumentStore::AtomicWorkspaceDocumentStore(std::shared_ptr<const WorkspaceFileManager> fileManager,
                                                           asio::any_io_executor base)
    : Actor(std::move(base)), fileManager_(std::move(fileManager)) {}

json::EncodingOptions AtomicWorkspaceDocumentStore::encodingOptions() {
    return {.sortedKeys = true, .prettyPrinted = true, .escapeSlashes = false, .dateStrategy = json::DateStrategy::secondsSince1970};
}

// The date strategy has to match encodingOptions(), or saved dates would be read back on another
// scale.
json::DecodingOptions AtomicWorkspaceDocumentStore::decodingOptions() {
    return {.dateStrategy = json::DateStrategy::secondsSince1970, .bounds = documentBounds};
}

void AtomicWorkspaceDocumentStore::validateDestination(const DocumentURL& destination) const {
    if (!destination.isFileURL()) throw Failure(Failure::DestinationMustBeFileURL{});
    const DocumentURL parent = destination.deletingLastPathComponent();
    // The folder is never created: a missing folder usually means a moved or unmounted workspace.
    if (fileManager_->isDirectory(parent.path()) != true) throw Failure(Failure::ParentDirectoryUnavailable{parent});
    // An absent destination gives nullopt and is accepted, since a first save creates the file;
    // the parent check above refuses the same nullopt.
    if (fileManager_->isDirectory(destination.path()) == true) throw Failure(Failure::DestinationIsDirectory{destination});
}

bool AtomicWorkspaceDocumentStore::saveNow(const std::function<std::string()>& encode, const DocumentURL& destination) const {
    validateDestination(destination);
    std::string encoded;
    try {
        // Encoding finishes before the document's file is opened, so a document that cannot be
        // encoded leaves the old file as it was.
        encoded = encode();
    } catch (const Error& error) {
        throw Failure(Failure::EncodingFailed{error.message()});
    }
    try {
        // A longer file cannot hold the same bytes, so no more than these is read.
        const std::vector<std::uint8_t> current = readRegularFile(destination.path(), encoded.size());
        // The four-iterator form also compares lengths, so a shorter file is unequal. The cast
        // matters where char is signed: byte 0xC3 would otherwise be compared as 195 against -61
        // and never match.
        if (std::equal(current.begin(), current.end(), encoded.begin(), encoded.end(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
            return false;
        }
    } catch (const FileError&) {
        // Usually no file yet; a file that cannot be read is simply replaced.
    }
    try {
        writeFileAtomically(destination.path(), encoded);
    } catch (const FileError& error) {
        throw Failure(Failure::WritingFailed{destination, error.description()});
    }
    return true;
}

std::vector<std::uint8_t> AtomicWorkspaceDocumentStore::readNow(const DocumentURL& source) const {
    if (!source.isFileURL()) throw Failure(Failure::DestinationMustBeFileURL{});
    try {
        return readRegularFile(source.path(), maximumDocumentBytes);
    } catch (const FileError& error) {
        // Split off from other read errors to give the size limit as the reason; the shift by 20
        // turns 67108864 bytes into "64 MB".
        if (error.code() == make_error_code(RegularFileProblem::tooLarge)) {
            throw Failure(Failure::TooLarge{source, "it is larger than " + std::to_string(maximumDocumentBytes >> 20) + " MB"});
        }
        throw Failure(Failure::ReadingFailed{source, error.description()});
    }
}

// Must be called from inside a catch block, as load does: a bare throw with no exception in flight
// ends the program. Handlers are tried in order, so the specific ones stand before the general
// ones. An exception that matches none of them leaves unchanged.
void AtomicWorkspaceDocumentStore::rethrowAsDecodingFailure(const DocumentURL& source) {
    try {
        throw;
    } catch (const json::DecodingError& error) {
        if (json::isTooLargeToRead(error)) {
            const std::string& description = error.debugDescription();
            // Cuts as many characters as tooLargeToRead holds off the front, leaving the detail to
            // follow "it holds".
            std::string reason = "it holds " + description.substr(json::tooLargeToRead.size());
            // The final full stop goes because message() adds its own after the reason, and the
            // position must come before it.
            if (reason.ends_with('.')) reason.pop_back();
            if (error.position()) reason += " (" + json::describe(*error.position()) + ")";
            throw Failure(Failure::TooLarge{source, std::move(reason)});
        }
        throw Failure(Failure::DecodingFailed{source, error.message()});
    } catch (const CancellationError&) {
        // Kept as it is so that a cancelled load is not reported as an invalid document.
        throw;
    } catch (const Error& error) {
        throw Failure(Failure::DecodingFailed{source, error.message()});
    } catch (const std::exception& error) {
        throw Failure(Failure::DecodingFailed{source, error.what()});
    }
}

}  // namespace zentavo::workspace
