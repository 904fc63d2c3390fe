/*
 * Tests the settings model against a fake that stands in for both the credential store and the
 * recovery data. An operation returns a task when it starts and nothing when it is refused; the
 * tests drive that task on a loop and then read the model's state. The fake can hold an operation
 * at a gate or make it fail, which is how the tests reach the states in between.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "ZentavoMeeting/Workspace/MeetingAISettingsModel.h"

namespace zentavo::meeting {

namespace meeting_ai_settings_model_tests {
namespace {

class StoreFailure final : public Error {
public:
    [[nodiscard]] std::string message() const override { return "The secret service is locked."; }
};

// Answers at once unless `gate` is set, then when the test resolves it.
class FakeCredentials final : public MeetingAITestingCredentialStoring, public MeetingTranscriptionRecoveryClearing {
public:
    std::optional<std::string> stored;
    bool fail = false;
    int clearCount = 0;
    std::optional<Completion<void>> gate;

    asio::awaitable<bool> hasStoredCredential() override {
        co_await pass();
        co_return stored.has_value();
    }
    asio::awaitable<void> saveCredential(std::string APIKey) override {
        co_await pass();
        stored = std::move(APIKey);
    }
    asio::awaitable<void> removeCredential() override {
        co_await pass();
        stored.reset();
    }
    asio::awaitable<void> clearTranscriptionRecoveryData() override {
        co_await pass();
        ++clearCount;
    }

private:
    // Runs before each operation touches its data, so a failure leaves the stored key and the
    // count as they were. The failure flag is read after the gate opens and can still be changed
    // while an operation waits.
    asio::awaitable<void> pass() {
        if (gate) co_await gate->value();
        if (fail) throw StoreFailure();
    }
};

using State = MeetingAISettingsModel::OperationState;
namespace st = ai_settings_state;

class MeetingAISettingsModelTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeCredentials> fake = std::make_shared<FakeCredentials>();
    DrivenLoop loop;
    // The same fake serves as both collaborators. The fixture keeps its own pointer, so the fake
    // can still be used once the model is released.
    std::unique_ptr<MeetingAISettingsModel> model = std::make_unique<MeetingAISettingsModel>(fake, fake, loop.executor());

    // A missing task means that the model refused the operation, which fails the test here.
    void finish(const std::optional<Task<void>>& task) {
        ASSERT_TRUE(task);
        loop.runToCompletion(task->value());
    }
};

TEST_F(MeetingAISettingsModelTest, OperationsUpdateStateAndTellObserversBeforeChanges) {
    std::vector<std::pair<MeetingAISettingsField, State>> seen;  // field and the state before it changes
    // Observers are told before the change, so reading the state inside the callback yields the
    // old value.
    model->addObserver([&](MeetingAISettingsField field) { seen.emplace_back(field, model->state()); });
    fake->stored = "old";

    finish(model->loadCredentialState());
    EXPECT_TRUE(model->hasStoredCredential());
    EXPECT_EQ(model->state(), State(st::Idle{}));
    // Three notices: the state about to leave Idle, the credential flag about to change during
    // Loading, and the state about to leave Loading.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(MeetingAISettingsField::state, State(st::Idle{})));
    EXPECT_EQ(seen[1], std::make_pair(MeetingAISettingsField::hasStoredCredential, State(st::Loading{})));
    EXPECT_EQ(seen[2], std::make_pair(MeetingAISettingsField::state, State(st::Loading{})));

    // Surrounding blanks and the line break are trimmed before the key is stored, and a successful
    // save empties the draft.
    model->setAPIKeyDraft("  sk-test-123\n");
    finish(model->saveAPIKey());
    EXPECT_EQ(fake->stored, "sk-test-123");
    EXPECT_EQ(model->APIKeyDraft(), "");

    finish(model->removeAPIKey());
    EXPECT_FALSE(fake->stored);
    EXPECT_FALSE(model->hasStoredCredential());

    finish(model->clearRecoveryData());
    EXPECT_EQ(fake->clearCount, 1);
    EXPECT_TRUE(model->didClearRecoveryData());
}

TEST_F(MeetingAISettingsModelTest, FailuresAreKeptAsState) {
    // A draft of blanks counts as empty. The failure is set at once, without a task or a call to
    // the store.
    model->setAPIKeyDraft(" \t");
    EXPECT_FALSE(model->saveAPIKey());
    EXPECT_EQ(model->state(), State(st::Failed{"Enter an API key before saving."}));
    EXPECT_FALSE(fake->stored);

    fake->fail = true;
    model->setAPIKeyDraft("sk-test");
    // The store's error ends up as the model's state and does not come out of the task, so finish
    // returns normally.
    finish(model->saveAPIKey());
    EXPECT_EQ(model->state(), State(st::Failed{"The secret service is locked."}));
    EXPECT_EQ(model->APIKeyDraft(), "sk-test");  // kept for another try
    EXPECT_FALSE(model->hasStoredCredential());

    finish(model->clearRecoveryData());
    EXPECT_FALSE(model->didClearRecoveryData());
}

TEST_F(MeetingAISettingsModelTest, OneOperationAtATimeAndReleaseDuringOne) {
    // With the gate closed the clearing stays under way, so the model must refuse any second
    // operation by returning no task.
    fake->gate.emplace();
    const auto running = model->clearRecoveryData();
    ASSERT_TRUE(running);
    loop.runUntilIdle();
    EXPECT_EQ(model->state(), State(st::ClearingRecovery{}));
    EXPECT_FALSE(model->loadCredentialState());
    EXPECT_FALSE(model->removeAPIKey());

    model.reset();  // the answer arriving afterwards must touch nothing
    fake->gate->resolve();
    // The test's own copy of the task lets it wait for the end after the model is gone.
    loop.runToCompletion(running->finished());
}

}  // namespace
}  // namespace meeting_ai_settings_model_tests

}  // namespace zentavo::meeting
