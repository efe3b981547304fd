#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <string_view>
#include <vector>

class QToolButton;
class QWidget;

namespace askwell {

// Pictures of the left bar's group buttons ("chat128", "image128 (2)", ...) are drawn for this size.
inline constexpr QSize kGroupPictureSize{64, 64};
// Menu and button icons; Qt scales the SVG to whatever a control asks for.
inline constexpr QSize kSmallIconSize{16, 16};

// The resource path (":/icons/<file>.svg") of a picture name as the window uses it, e.g. "chat128 (2)"
// becomes ":/icons/chat128_2.svg"; empty for a name we have no picture of.
QString IconResourcePath(std::string_view name);

bool HasIcon(std::string_view name);

// Null icon for an unknown name.
QIcon AppIcon(std::string_view name);

// The picture rendered at size (times the application's device pixel ratio, so it stays
// sharp at 200 %); null pixmap for an unknown name or an empty size.
QPixmap AppPicture(std::string_view name, QSize size);

// The application's own icon (window and task bar).
QIcon ApplicationIcon();

// The small square tool buttons beside lists and answers: icon, tip, fixed size.
inline constexpr QSize kToolButtonSize{25, 25};
QToolButton* MakeIconButton(QWidget* parent, const char* name, std::string_view icon, const QString& tip,
                            QSize size = kToolButtonSize);

// Every picture name we can resolve, in a stable order (contact sheets, tests).
std::vector<std::string_view> IconNames();

} // namespace askwell
