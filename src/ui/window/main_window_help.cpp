#include "ui/window/main_window.h"

#include <QAction>

namespace askwell {

void TAppForm::ConnectHelpMenu() {
    connect(SendFeedback1, &QAction::triggered, this, [this] { SendFeedback1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
}

} // namespace askwell
