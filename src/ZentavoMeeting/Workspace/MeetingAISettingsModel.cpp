/*
 * Runs the credential and recovery-data calls behind the settings, one at a time, and turns their
 * outcomes into published fields. A public operation builds a coroutine for the collaborator call
 * and a success step and passes both to start, which publishes the busy state and spawns perform
 * on the main executor. When the call ends, perform hands the failure text, or nothing, to the
 * finish step, which publishes either Failed or the result followed by Idle. The busy state is
 * what keeps a second operation out, so it has to be set before the task is spawned.
 */
#include "ZentavoMeeting/Workspace/MeetingAISettingsModel.h"

#include <algorithm>
#include <exception>

#include "Foundation/Error.h"
#include "Foundation/Text/TextOperations.h"

namespace zentavo::meeting {

namespace {

using Call = std::function<asio::awaitable<void>()>;

// Runs one collaborator call and reports its outcome to the model, unless the model was
// released meanwhile: then nothing of it is touched.
asio::awaitable<void> perform(std::weak_ptr<int> alive, Call call, std::function<void(std::optional<std::string>)> finish) {
    std::optional<std::string> failure;
    try {
        co_await call();
    } catch (const Error& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // finish holds a raw pointer to the model, so this test has to come before it.
    if (alive.expired()) co_return;
    finish(std::move(failure));
}

}  // namespace

MeetingAISettingsModel::MeetingAISettingsModel(std::shared_ptr<MeetingAITestingCredentialStoring> credentialStore,
                                               std::shared_ptr<MeetingTranscriptionRecoveryClearing> recoveryStore,
                                               asio::any_io_executor mainExecutor)
    : credentialStore_(std::move(credentialStore)),
      recoveryStore_(std::move(recoveryStore)),
      mainExecutor_(std::move(mainExecutor)) {}

MeetingAISettingsModel::~MeetingAISettingsModel() {
    // Cancelling merely asks the task to stop. It may still resume after this, and then alive_ has
    // expired.
    if (task_) task_->cancel();
}

template <typename T>
void MeetingAISettingsModel::publish(MeetingAISettingsField field, T& stored, T value) {
    // Observers may call back into the model, so they work on a copy of the list.
    const auto observers = observers_;
    // An observer that reads the field here still gets the old value.
    for (const auto& [id, observer] : observers) observer(field);
    stored = std::move(value);
}

bool MeetingAISettingsModel::isBusy() const {
    // Failed counts as not busy, so the user can try again straight after a failure.
    return !std::holds_alternative<ai_settings_state::Idle>(state_) && !std::holds_alternative<ai_settings_state::Failed>(state_);
}

std::size_t MeetingAISettingsModel::addObserver(Observer observer) {
    const std::size_t id = nextObserverID_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void MeetingAISettingsModel::removeObserver(std::size_t id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void MeetingAISettingsModel::setAPIKeyDraft(std::string text) {
    publish(MeetingAISettingsField::APIKeyDraft, APIKeyDraft_, std::move(text));
}

std::optional<Task<void>> MeetingAISettingsModel::start(OperationState busyState, Call call, std::function<void()> onSuccess) {
    if (isBusy()) return std::nullopt;
    setState(std::move(busyState));
    auto finish = [this, onSuccess = std::move(onSuccess)](std::optional<std::string> failure) {
        if (failure) {
            setState(ai_settings_state::Failed{std::move(*failure)});
            return;
        }
        // The result goes out before Idle, so an observer told of the state change already finds
        // the new result stored.
        onSuccess();
        setState(ai_settings_state::Idle{});
    };
    task_ = Task<void>::spawn(perform(alive_, std::move(call), std::move(finish)), mainExecutor_);
    return task_;
}

std::optional<Task<void>> MeetingAISettingsModel::loadCredentialState() {
    // The call writes this flag and the success step reads it later, so both share ownership of
    // it.
    auto stored = std::make_shared<bool>(false);
    Call call = [store = credentialStore_, stored]() -> asio::awaitable<void> { *stored = co_await store->hasStoredCredential(); };
    return start(ai_settings_state::Loading{}, std::move(call),
                 [this, stored] { publish(MeetingAISettingsField::hasStoredCredential, hasStoredCredential_, *stored); });
}

std::optional<Task<void>> MeetingAISettingsModel::saveAPIKey() {
    // Tested here as well as in start, because the empty-key branch below would otherwise
    // overwrite the state of a running operation with Failed.
    if (isBusy()) return std::nullopt;
    std::string key = trimming(APIKeyDraft_);
    if (key.empty()) {
        setState(ai_settings_state::Failed{std::string(emptyKeyMessage)});
        return std::nullopt;
    }
    Call call = [store = credentialStore_, key = std::move(key)]() { return store->saveCredential(key); };
    return start(ai_settings_state::Saving{}, std::move(call), [this] {
        publish(MeetingAISettingsField::hasStoredCredential, hasStoredCredential_, true);
        publish(MeetingAISettingsField::APIKeyDraft, APIKeyDraft_, std::string());
    });
}

std::optional<Task<void>> MeetingAISettingsModel::removeAPIKey() {
    // No busy test is needed first: nothing is published before start makes its own.
    Call call = [store = credentialStore_]() { return store->removeCredential(); };
    return start(ai_settings_state::Removing{}, std::move(call),
                 [this] { publish(MeetingAISettingsField::hasStoredCredential, hasStoredCredential_, false); });
}

std::optional<Task<void>> MeetingAISettingsModel::clearRecoveryData() {
    if (isBusy()) return std::nullopt;
    // A success flag left from an earlier clearing is taken back first, so it cannot be read as
    // the outcome of this one.
    if (didClearRecoveryData_) publish(MeetingAISettingsField::didClearRecoveryData, didClearRecoveryData_, false);
    Call call = [store = recoveryStore_]() { return store->clearTranscriptionRecoveryData(); };
    return start(ai_settings_state::ClearingRecovery{}, std::move(call),
                 [this] { publish(MeetingAISettingsField::didClearRecoveryData, didClearRecoveryData_, true); });
}

}  // namespace zentavo::meeting
