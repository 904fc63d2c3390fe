#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Json/Json.h"
#include "ZentavoWorkspace/DocumentURL.h"
#include "ZentavoWorkspace/WorkspaceDocumentStoreError.h"
#include "ZentavoWorkspace/WorkspaceFileManager.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace zentavo::workspace {

// Saves and loads one JSON document at a caller-chosen file. A save writes atomically (the old
// file stays whole until the new one replaces it) and not at all when the file already holds
// the exact bytes, so saving an unchanged document leaves the file untouched. The output is
// canonical (sorted keys, fixed layout), which is what makes that byte comparison meaningful.
//
// Operations run one at a time on the store; the comparison and the write are not one step
// against other stores or processes writing the same file: the last atomic write wins.
class AtomicWorkspaceDocumentStore : public Actor {
public:
    explicit AtomicWorkspaceDocumentStore(std::shared_ptr<const WorkspaceFileManager> fileManager,
                                          asio::any_io_executor base = sharedExecutor());

    // Room for a project of about 27,000 clips (one of 10,000 is 28 MB and 1.45 million values
    // and opens in about a second). A larger file is refused before it is read, and one within
    // the limit is measured against the bounds before any value is built (its tree is charged
    // what it will cost, see json::DocumentBounds), so an open costs at most a few seconds and
    // a few hundred MB whatever the file holds.
    static constexpr std::size_t maximumDocumentBytes = 64 * 1024 * 1024;
    static constexpr json::DocumentBounds documentBounds{.maximumValues = 4'000'000,
                                                        .maximumObjectMembers = 1024,
                                                        .maximumStringBytes = 1024 * 1024,
                                                        .maximumNumberBytes = 128,
                                                        .maximumTreeBytes = 256 * 1024 * 1024};

    // True when the file was written, false when it already held these bytes.
    // Throws WorkspaceDocumentStoreError.
    template <typename Document>
    asio::awaitable<bool> save(Document document, DocumentURL destination) {
        auto operation = [this, document = std::move(document), destination = std::move(destination)] {
            return saveNow([&document] { return json::encode(document, encodingOptions()); }, destination);
        };
        co_return co_await call(std::move(operation));
    }

    // Reads and decodes a document; any validation is the document type's own. Cancelling
    // the calling task ends the reading part-way with CancellationError; the file is only read.
    // Throws WorkspaceDocumentStoreError.
    template <typename Document>
    asio::awaitable<Document> load(DocumentURL source) {
        const auto stop = std::make_shared<std::stop_source>();
        const std::shared_ptr<TaskContext> task = co_await currentTaskContext();
        auto requestStop = [stop] { stop->request_stop(); };
        TaskContext::Registration cancelled;
        if (task) cancelled = task->onCancel(requestStop);
        auto operation = [this, source = std::move(source), token = stop->get_token()] {
            const std::vector<std::uint8_t> bytes = readNow(source);
            try {
                return json::decode<Document>(std::span<const std::uint8_t>(bytes), decodingOptions(), token);
            } catch (...) {
                rethrowAsDecodingFailure(source);
            }
        };
        co_return co_await call(std::move(operation));
    }

    // Dates as seconds since 1970, pretty-printed, sorted keys, slashes unescaped.
    [[nodiscard]] static json::EncodingOptions encodingOptions();
    [[nodiscard]] static json::DecodingOptions decodingOptions();

private:
    // The file work itself; runs on the store and never suspends.
    bool saveNow(const std::function<std::string()>& encode, const DocumentURL& destination) const;
    std::vector<std::uint8_t> readNow(const DocumentURL& source) const;
    [[noreturn]] static void rethrowAsDecodingFailure(const DocumentURL& source);
    void validateDestination(const DocumentURL& destination) const;

    std::shared_ptr<const WorkspaceFileManager> fileManager_;
};

}  // namespace zentavo::workspace
