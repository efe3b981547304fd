#pragma once

#include "config/settings.h"

#include <functional>

class QAction;
class QObject;

namespace askwell {

// Binds a checkable menu item to an on/off option: from now on it shows the stored value, whoever
// changes it, and the user's toggle writes it. A write that fails is told; the value holds for the
// run.
void BindOption(QAction* item, Settings& settings, const OnOffOption& option);

// Calls `consumer` with the option's value each time it changes, while `context` lives.
void FollowOption(Settings& settings, const OnOffOption& option, QObject* context,
                  std::function<void(bool on)> consumer);

} // namespace askwell
