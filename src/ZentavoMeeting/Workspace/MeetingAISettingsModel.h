#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "Foundation/Concurrency/Task.h"
#include "ZentavoMeeting/Workspace/MeetingAITestingCredentialStoring.h"
#include "ZentavoMeeting/Workspace/MeetingTranscriptionRecoveryClearing.h"

namespace zentavo::meeting {

namespace ai_settings_state {
struct Failed {
    static constexpr std::string_view caseName = "failed";
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Idle {
    static constexpr std::string_view caseName = "idle";
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Loading {
    static constexpr std::string_view caseName = "loading";
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Saving {
    static constexpr std::string_view caseName = "saving";
    friend bool operator==(const Saving&, const Saving&) = default;
};
struct Removing {
    static constexpr std::string_view caseName = "removing";
    friend bool operator==(const Removing&, const Removing&) = default;
};
struct ClearingRecovery {
    static constexpr std::string_view caseName = "clearingRecovery";
    friend bool operator==(const ClearingRecovery&, const ClearingRecovery&) = default;
};
}  // namespace ai_settings_state

// The published fields of the AI settings, named for observers.
enum class MeetingAISettingsField { APIKeyDraft, hasStoredCredential, didClearRecoveryData, state };

// The state behind the meeting AI settings view: the key being typed, whether a key is stored,
// whether the transcription recovery data was cleared, and the operation under way or the
// failure that ended the last one. Stores nothing itself. Lives on the main actor: call it
// there; its operations run as tasks on the executor given at construction, one at a time.
// Observers are told before a published field changes. Releasing the model cancels its task.
class MeetingAISettingsModel {
public:
    using OperationState = std::variant<ai_settings_state::Failed, ai_settings_state::Idle, ai_settings_state::Loading,
                                        ai_settings_state::Saving, ai_settings_state::Removing,
                                        ai_settings_state::ClearingRecovery>;
    using Observer = std::function<void(MeetingAISettingsField)>;

    // Shown when saving is asked for with nothing but white space typed.
    static constexpr std::string_view emptyKeyMessage = "Enter an API key before saving.";

    MeetingAISettingsModel(std::shared_ptr<MeetingAITestingCredentialStoring> credentialStore,
                           std::shared_ptr<MeetingTranscriptionRecoveryClearing> recoveryStore,
                           asio::any_io_executor mainExecutor);
    ~MeetingAISettingsModel();
    MeetingAISettingsModel(const MeetingAISettingsModel&) = delete;
    MeetingAISettingsModel& operator=(const MeetingAISettingsModel&) = delete;

    [[nodiscard]] const std::string& APIKeyDraft() const { return APIKeyDraft_; }
    [[nodiscard]] bool hasStoredCredential() const { return hasStoredCredential_; }
    [[nodiscard]] bool didClearRecoveryData() const { return didClearRecoveryData_; }
    [[nodiscard]] const OperationState& state() const { return state_; }
    // True while loading, saving, removing or clearing.
    [[nodiscard]] bool isBusy() const;

    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t id);

    void setAPIKeyDraft(std::string text);

    // Each starts its operation and returns its task, or nothing while another one runs.
    // A failure is kept in `state` as failed(message); the task itself ends without error.
    std::optional<Task<void>> loadCredentialState();
    // Stores the trimmed draft and then empties the draft, so the key stays in memory no
    // longer than needed.
    std::optional<Task<void>> saveAPIKey();
    std::optional<Task<void>> removeAPIKey();
    std::optional<Task<void>> clearRecoveryData();

private:
    template <typename T>
    void publish(MeetingAISettingsField field, T& stored, T value);
    void setState(OperationState state) { publish(MeetingAISettingsField::state, state_, std::move(state)); }
    std::optional<Task<void>> start(OperationState busyState, std::function<asio::awaitable<void>()> call,
                                    std::function<void()> onSuccess);

    std::string APIKeyDraft_;
    bool hasStoredCredential_ = false;
    bool didClearRecoveryData_ = false;
    OperationState state_ = ai_settings_state::Idle{};

    std::shared_ptr<MeetingAITestingCredentialStoring> credentialStore_;
    std::shared_ptr<MeetingTranscriptionRecoveryClearing> recoveryStore_;
    asio::any_io_executor mainExecutor_;
    std::optional<Task<void>> task_;
    std::vector<std::pair<std::size_t, Observer>> observers_;
    std::size_t nextObserverID_ = 1;
    // Tasks hold a weak reference, so work resuming after the model is gone touches nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zentavo::meeting
