/*
 * Ties on/off settings to checkable menu items in both directions. BindOption shows the stored
 * value, writes each click back, and uses FollowOption so the check mark moves when the option
 * changes elsewhere. FollowOption calls its consumer with the option's current value.
 */
#include "ui/window/option_items.h"

#include "platform/error.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"

#include <QAction>
#include <QPointer>

#include <utility>

namespace askwell {

void BindOption(QAction* item, Settings& settings, const OnOffOption& option) {
    item->setCheckable(true);
    item->setChecked(settings.Get(option));
    FollowOption(settings, option, item, [item](bool on) { item->setChecked(on); });
    // The menu has already flipped the mark when this comes.
    QObject::connect(item, &QAction::triggered, item, [&settings, option](bool checked) {
        try {
            settings.Set(option, checked);
        } catch (const Error& error) {
            // A failed write leaves the check mark flipped, even though the setting was not
            // stored.
            ShowErrorBox(FromUtf8(error.what()));
        }
    });
}

void FollowOption(Settings& settings, const OnOffOption& option, QObject* context,
                  std::function<void(bool on)> consumer) {
    // The guard skips the consumer once the context object is destroyed. Settings is held by
    // reference, so it must outlive every listener it keeps.
    settings.OnChanged([&settings, option, guard = QPointer<QObject>(context),
                        consumer = std::move(consumer)](std::string_view key) {
        if (guard && key == option.key)
            consumer(settings.Get(option));
    });
}

} // namespace askwell
