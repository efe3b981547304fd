// An on/off option bound to its menu item, and what follows it.
#include "ui/window/option_items.h"

#include "platform/file_util.h"
#include "recording_dialogs.h"
#include "support/file_helpers.h"

#include <QAction>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace askwell {
namespace {

TEST(OptionItems, TheItemShowsTheOptionWhoeverChangesItAndWritesTheUsersToggle) {
    test::TempDir dir;
    Settings settings = Settings::Open(dir.Path());
    QAction item;
    BindOption(&item, settings, kEnterKeyClicksSendButtonOption); // on unless "OFF": on at first
    std::vector<bool> followed;
    auto context = std::make_unique<QObject>();
    FollowOption(settings, kEnterKeyClicksSendButtonOption, context.get(),
                 [&](bool on) { followed.push_back(on); });
    EXPECT_TRUE(item.isCheckable());
    EXPECT_TRUE(item.isChecked());

    item.trigger(); // as the menu does: the mark flips, then the option is written
    EXPECT_FALSE(item.isChecked());
    EXPECT_NE(ReadFileBytes(dir.Path() / "settings.ini").find("EnterKeyClicksSendButton=OFF"),
              std::string::npos);

    settings.Set(kEnterKeyClicksSendButtonOption, true); // from elsewhere
    EXPECT_TRUE(item.isChecked());
    settings.Set(kStreamAnswersOption, true); // another option: nothing here moves
    EXPECT_EQ(followed, (std::vector<bool>{false, true}));

    context.reset(); // a follower gone hears nothing more
    settings.Set(kEnterKeyClicksSendButtonOption, false);
    EXPECT_EQ(followed.size(), 2u);
    EXPECT_FALSE(item.isChecked());
}

TEST(OptionItems, AWriteThatFailsIsToldAndTheValueHoldsForTheRun) {
    test::TempDir dir;
    WriteFileAtomic(dir.Path() / "folder", "a file where the data folder should be");
    Settings settings = Settings::Open(dir.Path() / "folder");
    QAction item;
    BindOption(&item, settings, kStreamAnswersOption);
    test::RecordingDialogs dialogs;
    item.trigger();
    EXPECT_TRUE(item.isChecked());
    EXPECT_TRUE(settings.Get(kStreamAnswersOption));
    const std::vector<test::DialogCall> boxes = dialogs.CallsOf(test::DialogKind::Message);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MessageType::Error);
}

} // namespace
} // namespace askwell
