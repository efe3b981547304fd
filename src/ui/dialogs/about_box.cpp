/*
 * Builds and runs the about dialog: a black tool window whose background is an offscreen image of
 * falling letters, stepped by a 50 ms timer, with a content panel on top. The panel holds the
 * product picture, name and version, an OK button, an Info button that opens a menu of the maker's
 * pages and the licence, and a link to the maker's home. The constructor makes the controls, both
 * timers and the menu opener before FormCreate, which starts the rain and fills in captions and
 * pictures. The first show restarts the rain once the frame size is known, and the rain restarts
 * again on every later screen change. Double-clicking the small icon slides the panel off to the
 * right to reveal a hidden picture, and double-clicking that picture brings the panel back;
 * presses on uncovered parts drag the window.
 */
#include "ui/dialogs/about_box.h"

#include "config/identity.h"
#include "platform/file_util.h"
#include "services/post_form.h"
#include "translation/translation.h"
#include "ui/desktop/icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"
#include "ui/views/popup_menu.h"
#include "ui/app_environment.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace askwell {

namespace fs = std::filesystem;

namespace {

// The dialog's fixed client size; every panel geometry below is laid out inside it.
constexpr QSize kClientSize{446, 374};
// tmTimer's interval, so the rain takes one step every 50 ms.
constexpr int kTickMs = 50;
constexpr int kSlideStepPx = 5;
// The slide interval when screen and window resolution are equal, and the fallback when either is
// unknown.
constexpr int kDesignSlideIntervalMs = 5;
// Paths appended to makerOrigin by OpenPage.
constexpr const char* kCreditsPath = "/blog/credits-and-acknowledgements/";
constexpr const char* kUninstallPath = "/blog/how-to-uninstall-orvante-software/";
// Looked up in each of licenseFolders, in order.
constexpr const char* kLicenseFileName = "license.txt";

// Sized in pixels rather than points; the sans-serif hint picks a substitute where the named
// family is missing.
QFont TahomaFont(int pixelHeight) {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

// A translated caption longer than its button ("Información") gets a smaller font, not cut letters.
void ShrinkToFit(QPushButton* button) {
    // The option is filled as the button would paint itself, so the style reports the contents
    // rectangle it really uses.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // The text's room is the contents width less the icon and a 4 px gap, but only when the button
    // has an icon.
    const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
                     (option.icon.isNull() ? 0 : option.iconSize.width() + 4);
    QFont font = button->font();
    // Shrinks one pixel at a time and stops at 9 px even if the caption still does not fit; a 16
    // px caption 130 px wide in 110 px of room ends a few pixels smaller.
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(option.text) > room)
        font.setPixelSize(font.pixelSize() - 1);
    button->setFont(font);
}

// Auto-fill makes Qt paint the widget's whole area in the black Window colour, including where no
// child draws.
void PaintBlackWith(QWidget* widget, const QColor& text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The panel's buttons sit on black; the platform's light buttons would swallow their white captions.
// Once the panel has a style sheet its labels no longer take colours from palettes, so theirs are here.
constexpr const char* kPanelStyle =
    "QLabel { color: white; }"
    "QLabel#Label5 { color: #00ff00; }"
    "QPushButton { color: white; background-color: #1b1b1b; border: 1px solid #5a5a5a;"
    " border-radius: 3px; padding: 0 10px; }"
    "QPushButton:hover { background-color: #2b2b2b; border-color: #8c8c8c; }"
    "QPushButton:focus { border-color: #2fd04a; }"
    "QPushButton:pressed { background-color: #0c0c0c; }";

} // namespace

// Example: screen 144 and window 96 give 720 / 96 = 7 with remainder 48; twice that equals 96 and
// 7 is odd, so the result is 8 ms. Screen 96 and window 192 give 2 with a tie, and 2 stays because
// it is even.
int SlideIntervalMs(int screenResolution, int windowResolution) {
    if (screenResolution <= 0 || windowResolution <= 0)
        return kDesignSlideIntervalMs;
    // Widened to 64 bits so a large resolution times 5 cannot overflow int.
    const int64_t scaled = int64_t{screenResolution} * kDesignSlideIntervalMs;
    int64_t quotient = scaled / windowResolution;
    const int64_t twiceRemainder = 2 * (scaled % windowResolution);
    if (twiceRemainder > windowResolution || (twiceRemainder == windowResolution && quotient % 2 == 1))
        ++quotient;
    // Clamped so the timer never gets 0 ms: screen 10 and window 1000 give 50 / 1000 = 0, which
    // becomes 1.
    return static_cast<int>(std::clamp<int64_t>(quotient, 1, INT32_MAX));
}

// The last entry of DefaultLanguageFolders() is taken as the installed one, so that list must not
// be empty.
std::vector<fs::path> LicenseFolders(const fs::path& executableFolder) {
    // The languages' installed folder is <datadir>/askwell/Languages; the licence sits beside it.
    return {executableFolder, DefaultLanguageFolders().back().parent_path()};
}

// Name and version come from the identity, the origin from DefaultMakerOrigin(), and the opener
// and executable folder from the app environment.
AboutBoxEnvironment MakeAboutBoxEnvironment(const AppEnvironment& environment,
                                            const ProductIdentity& identity) {
    AboutBoxEnvironment about;
    about.productName = identity.productName;
    about.versionText = identity.versionText;
    about.makerOrigin = DefaultMakerOrigin();
    about.licenseFolders = LicenseFolders(environment.executablePath.parent_path());
    about.openUrl = environment.openUrl;
    return about;
}

// Customised hints leave only a title bar and a close button, with no minimise or maximise
// buttons.
TAboutBox::TAboutBox(AboutBoxEnvironment environment, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_environment(std::move(environment)) {
    setObjectName("AboutBox");
    setFixedSize(kClientSize);
    setFont(TahomaFont(11));
    PaintBlackWith(this, Qt::white);
    // Every pixel of the background comes from the letters' surface.
    setAttribute(Qt::WA_OpaquePaintEvent);

    BuildControls();
    tmTimer = new QTimer(this);
    tmTimer->setObjectName("tmTimer");
    tmTimer->setInterval(kTickMs);
    connect(tmTimer, &QTimer::timeout, this, &TAboutBox::tmTimerTimer);
    TimerEgg = new QTimer(this);
    TimerEgg->setObjectName("TimerEgg");
    // A placeholder; Image1DblClick sets the real interval from the resolutions each time the
    // slide starts.
    TimerEgg->setInterval(kDesignSlideIntervalMs);
    connect(TimerEgg, &QTimer::timeout, this, &TAboutBox::TimerEggTimer);
    m_menuOpener = new PopupMenuOpener(this);
    m_menuOpener->setObjectName("InfoMenuOpener");

    // Runs last, because it starts tmTimer and fills in the controls built above.
    FormCreate();

    // Centres the dialog on the parent's screen, or else on the primary screen; when neither
    // screen exists, the dialog is not moved.
    const QScreen* display = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (display != nullptr)
        move(display->availableGeometry().center() - rect().center());
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::BuildControls() {
    // Made first, so the content panel covers it until it slides away.
    PanelEgg = new QFrame(this);
    PanelEgg->setObjectName("PanelEgg");
    PanelEgg->resize(324, 220);
    PaintBlackWith(PanelEgg, Qt::white);
    PanelEgg->hide();
    ImageEgg = new QLabel(PanelEgg);
    ImageEgg->setObjectName("ImageEgg");
    ImageEgg->setGeometry(2, 3, 320, 214);
    ImageEgg->setScaledContents(true);
    // The double-clicks on ImageEgg, VirtualImage1 and Label5 are handled in eventFilter.
    ImageEgg->installEventFilter(this);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(48, 42, 350, 291);
    PaintBlackWith(Panel1, Qt::white);
    Panel1->setStyleSheet(kPanelStyle);

    Image2 = new QLabel(Panel1);
    Image2->setObjectName("Image2");
    Image2->setGeometry(3, 3, 344, 105);
    Image2->setScaledContents(true);

    // A sunken frame one pixel larger on each side than the 32 px icon label placed over it,
    // forming a bevel.
    VirtualImage1Bevel = new QFrame(Panel1);
    VirtualImage1Bevel->setObjectName("VirtualImage1Bevel");
    VirtualImage1Bevel->setGeometry(9, 122, 34, 34);
    VirtualImage1Bevel->setFrameShape(QFrame::Panel);
    VirtualImage1Bevel->setFrameShadow(QFrame::Sunken);
    VirtualImage1 = new QLabel(Panel1);
    VirtualImage1->setObjectName("VirtualImage1");
    VirtualImage1->setGeometry(10, 123, 32, 32);
    VirtualImage1->installEventFilter(this);

    Label2 = new QLabel(Panel1);
    Label2->setObjectName("Label2");
    Label2->setGeometry(49, 122, 290, 40);
    Label2->setFont(TahomaFont(16));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    BitBtn1 = new QPushButton(Panel1);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(49, 226, 122, 33);
    BitBtn1->setFont(TahomaFont(16));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TAboutBox::BitBtn1Click);

    BitBtn2 = new QPushButton(Panel1);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(177, 226, 122, 33);
    BitBtn2->setFont(TahomaFont(16));
    BitBtn2->setIcon(AppIcon("arrow"));
    // A right-to-left button puts its icon after the caption.
    BitBtn2->setLayoutDirection(Qt::RightToLeft);
    connect(BitBtn2, &QPushButton::clicked, this, &TAboutBox::BitBtn2Click);

    // The link shows only the host of makerOrigin, while the tooltip shows the full home URL.
    const QUrl home(FromUtf8(m_environment.makerOrigin + "/"));
    Label5 = new QLabel(home.host(), Panel1);
    Label5->setObjectName("Label5");
    QFont linkFont = TahomaFont(13);
    linkFont.setUnderline(true);
    Label5->setFont(linkFont);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->setToolTip(home.toString());
    // Sized to its text first, so the centring below uses the text's width and height.
    Label5->adjustSize();
    Label5->move((Panel1->width() - Label5->width()) / 2, Panel1->height() - Label5->height() - 8);
    Label5->installEventFilter(this);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // Left blank here; FormCreate gives these actions their translated captions.
    Credits1 = PopupMenu1->addAction(QString());
    Credits1->setObjectName("Credits1");
    Howtouninstall1 = PopupMenu1->addAction(QString());
    Howtouninstall1->setObjectName("Howtouninstall1");
    LicensePrivacyPolicy1 = PopupMenu1->addAction(QString());
    LicensePrivacyPolicy1->setObjectName("LicensePrivacyPolicy1");
    connect(Credits1, &QAction::triggered, this, &TAboutBox::Credits1Click);
    connect(Howtouninstall1, &QAction::triggered, this, &TAboutBox::Howtouninstall1Click);
    connect(LicensePrivacyPolicy1, &QAction::triggered, this, &TAboutBox::LicensePrivacyPolicy1Click);
}

void TAboutBox::FormCreate() {
    StartMatrix();

    const QString product = FromUtf8(m_environment.productName);
    // Only the first "%s" is replaced, so "About %s" becomes "About " plus the product name; a
    // translation without "%s" is used as it stands.
    QString title = Tr("About %s");
    const qsizetype slot = title.indexOf(QStringLiteral("%s"));
    if (slot >= 0)
        title.replace(slot, 2, product);
    setWindowTitle(title);
    Label2->setText(product + QLatin1Char(' ') + FromUtf8(m_environment.versionText));

    BitBtn1->setText(Tr("OK"));
    BitBtn2->setText(Tr("Info"));
    Credits1->setText(Tr("Acknowledgements..."));
    Howtouninstall1->setText(Tr("How to uninstall..."));
    LicensePrivacyPolicy1->setText(Tr("License..."));
    // Runs after the captions are set, because the fit is measured on the text.
    ShrinkToFit(BitBtn1);
    ShrinkToFit(BitBtn2);

    HighDPIImageYukle();

    // Centres the hidden picture in the dialog, under Panel1 until the panel slides away.
    PanelEgg->move((width() - PanelEgg->width()) / 2, (height() - PanelEgg->height()) / 2);
}

// Each picture is asked for at its label's own size; this runs again on a screen change, so the
// pictures are fetched anew for that screen.
void TAboutBox::HighDPIImageYukle() {
    VirtualImage1->setPixmap(AppPicture("AppIcon", VirtualImage1->size()));
    Image2->setPixmap(AppPicture("logo", Image2->size()));
    ImageEgg->setPixmap(AppPicture("cat", ImageEgg->size()));
}

void TAboutBox::StartMatrix() {
    // Before the first show the toolkit knows no frame, so this is the client size until then.
    const QSize outer = frameGeometry().size();
    m_rain.Start(outer.width(), outer.height());
    ResetMatrix();
    // start() restarts a running timer, so a repeated StartMatrix leaves one tick per 50 ms.
    tmTimer->start(kTickMs);
}

// The surface has size × ratio device pixels and carries that ratio, so painting uses logical
// coordinates; refilling it black discards every drawn letter.
void TAboutBox::ResetMatrix() {
    m_rain.Reset();
    const qreal ratio = devicePixelRatioF();
    m_surface = QImage(size() * ratio, QImage::Format_RGB32);
    m_surface.setDevicePixelRatio(ratio);
    m_surface.fill(Qt::black);
    update();
}

void TAboutBox::StepMatrix() {
    // The rain advances even when there is no surface to draw on.
    const std::vector<MatrixPaint> paints = m_rain.Step();
    if (m_surface.isNull())
        return;
    QPainter painter(&m_surface);
    QFont letterFont(QStringLiteral("DejaVu Sans Mono"));
    letterFont.setStyleHint(QFont::Monospace);
    letterFont.setPixelSize(kCharHeight);
    painter.setFont(letterFont);
    QRegion dirty;
    // Each cell is blanked first, so an Erase leaves black and a letter never overdraws the one
    // before it.
    for (const MatrixPaint& paint : paints) {
        const QRect cell(paint.x, paint.y, kCharWidth, kCharHeight);
        painter.fillRect(cell, Qt::black);
        if (paint.kind != MatrixPaint::Kind::Erase) {
            painter.setPen(QColor(paint.colour.red, paint.colour.green, paint.colour.blue));
            painter.drawText(cell, Qt::AlignCenter, QString(QLatin1Char(paint.letter)));
        }
        dirty += cell;
    }
    painter.end();
    // Letters under an opaque panel are never seen; repainting the panel for them would only cost.
    for (const QWidget* cover :
         {static_cast<const QWidget*>(Panel1), static_cast<const QWidget*>(PanelEgg)}) {
        if (cover->isVisible())
            dirty -= cover->geometry();
    }
    update(dirty);
}

void TAboutBox::tmTimerTimer() {
    StepMatrix();
}

// Because of WA_OpaquePaintEvent, Qt does not clear the area first, so this must cover the update
// rect with either the surface or black.
void TAboutBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_surface.isNull()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // The surface is the dialog's size, so drawing it at the origin covers the client area; Qt
    // clips the drawing to the dirty region.
    painter.drawImage(QPoint(0, 0), m_surface);
}

void TAboutBox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A new size gets a fresh black surface of that size.
    ResetMatrix();
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show restarts the rain; later shows carry on with the letters already drawn.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The frame is known from now on, and only now is there a window to follow across screens.
    StartMatrix();
    if (QWindow* window = windowHandle()) {
        // The window handle exists only once shown, which is why the screen-change hook is made
        // here and not in the constructor.
        connect(window, &QWindow::screenChanged, this, [this] {
            HighDPIImageYukle();
            StartMatrix();
        });
    }
}

void TAboutBox::BitBtn1Click() {
    accept();
}

void TAboutBox::BitBtn2Click() {
    PopupMenuBelow(BitBtn2, PopupMenu1);
}

void TAboutBox::PopupMenuBelow(QWidget* button, QMenu* menu) {
    m_menuOpener->ShowPopupBelowButton(button, menu);
}

void TAboutBox::OpenPage(const std::string& path) {
    if (m_environment.openUrl)
        m_environment.openUrl(QUrl(FromUtf8(m_environment.makerOrigin + path)));
}

void TAboutBox::Label5Click() {
    OpenPage("/");
}

void TAboutBox::Credits1Click() {
    OpenPage(kCreditsPath);
}

void TAboutBox::Howtouninstall1Click() {
    // Over HTTPS like every other page of the maker's: uninstall steps are worth not having forged.
    OpenPage(kUninstallPath);
}

void TAboutBox::LicensePrivacyPolicy1Click() {
    // The first folder holding the file wins; when absolute() fails, the path as joined is used.
    for (const fs::path& folder : m_environment.licenseFolders) {
        const fs::path file = folder / kLicenseFileName;
        if (!FileExists(file))
            continue;
        std::error_code ec;
        const fs::path full = fs::absolute(file, ec);
        // The desktop opens the text in the user's viewer for plain text.
        if (m_environment.openUrl)
            m_environment.openUrl(QUrl::fromLocalFile(FromUtf8(PathToUtf8(ec ? file : full))));
        return;
    }
    // Reached only when no folder holds the file.
    ShowMessageDialog(Tr("File not found!"), MessageType::Error, DialogButton::Ok, Tr("License"));
}

int TAboutBox::ScreenResolution() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen's logical DPI times its pixel ratio, or 0 without a screen, which makes
    // SlideIntervalMs fall back to 5 ms.
    return primary != nullptr ? qRound(primary->logicalDotsPerInch() * primary->devicePixelRatio()) : 0;
}

int TAboutBox::WindowResolution() const {
    const QScreen* own = screen();
    // The same measure for the screen the dialog is on, using the dialog's own pixel ratio.
    return own != nullptr ? qRound(own->logicalDotsPerInch() * devicePixelRatioF()) : 0;
}

void TAboutBox::Image1DblClick() {
    // A double-click while the panel is still sliding is ignored.
    if (TimerEgg->isActive())
        return;
    PanelEgg->show();
    TimerEgg->setInterval(SlideIntervalMs(ScreenResolution(), WindowResolution()));
    TimerEgg->start();
}

void TAboutBox::TimerEggTimer() {
    Panel1->move(Panel1->x() + kSlideStepPx, Panel1->y());
    // Starting at x 48, the panel passes the 446 px width after 80 steps (448), about 400 ms at 5
    // ms.
    if (Panel1->x() > width())
        TimerEgg->stop();
}

void TAboutBox::ImageEggDblClick() {
    // The same guard as Image1DblClick; the panel returns centred at (446 − 350) / 2 = 48, the x
    // it started from.
    if (TimerEgg->isActive())
        return;
    PanelEgg->hide();
    Panel1->move((width() - Panel1->width()) / 2, Panel1->y());
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only left double-clicks on the two pictures are consumed; other buttons fall through to
        // QDialog.
        if (mouse->button() == Qt::LeftButton && watched == VirtualImage1) {
            Image1DblClick();
            return true;
        }
        if (mouse->button() == Qt::LeftButton && watched == ImageEgg) {
            ImageEggDblClick();
            return true;
        }
    }
    if (watched == Label5) {
        // The link takes its own presses, so they never start a drag of the window.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            return true;
        if (type == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Opens the home page only when the release lands inside the label, so pressing and
            // then dragging off the label cancels.
            if (mouse->button() == Qt::LeftButton && Label5->rect().contains(mouse->position().toPoint()))
                Label5Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Presses on the background and on the pictures and labels reach here; buttons and the link keep theirs.
void TAboutBox::mousePressEvent(QMouseEvent* event) {
    // Right presses go to QDialog and start no drag.
    if (event->button() == Qt::RightButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Global coordinates keep the delta correct while the window moves under the pointer.
    m_lastPointer = event->globalPosition().toPoint();
    event->accept();
}

void TAboutBox::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    const QPoint pointer = event->globalPosition().toPoint();
    move(pos() + pointer - m_lastPointer);
    m_lastPointer = pointer;
    event->accept();
}

void TAboutBox::mouseReleaseEvent(QMouseEvent* event) {
    // A release of any button ends the drag.
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

} // namespace askwell
