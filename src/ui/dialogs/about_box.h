#pragma once

#include "ui/dialogs/letter_rain.h"

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace askwell {

struct AppEnvironment;
struct ProductIdentity;
class PopupMenuOpener;

// Milliseconds between the hidden picture's slide steps: 5 scaled by screen / window resolution,
// rounded half to even, at least 1.
int SlideIntervalMs(int screenResolution, int windowResolution);

// What the about box needs from the program.
struct AboutBoxEnvironment {
    std::string productName;
    std::string versionText;
    std::string makerOrigin; // "https://host", base of the maker's pages
    // Folders searched for license.txt, in order.
    std::vector<std::filesystem::path> licenseFolders;
    std::function<void(const QUrl&)> openUrl;
};

// Beside the executable first, then the installed data folder (<datadir>/askwell).
std::vector<std::filesystem::path> LicenseFolders(const std::filesystem::path& executableFolder);

AboutBoxEnvironment MakeAboutBoxEnvironment(const AppEnvironment& environment,
                                            const ProductIdentity& identity);

// The about box: product and version over falling green letters, the Info menu's links and licence,
// and a picture hidden behind the content panel.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(AboutBoxEnvironment environment, QWidget* parent = nullptr);
    ~TAboutBox() override;

    void BitBtn1Click();
    void BitBtn2Click();
    void Credits1Click();
    void Howtouninstall1Click();
    void LicensePrivacyPolicy1Click();
    void Label5Click();
    void Image1DblClick();
    void ImageEggDblClick();
    void TimerEggTimer();
    void tmTimerTimer();

    // Opens menu under button, unless this very click is the one that just closed it there.
    void PopupMenuBelow(QWidget* button, QMenu* menu);

    const LetterRain& Rain() const { return m_rain; }
    // What the letters have been drawn on; the window shows it where no control covers it.
    const QImage& Surface() const { return m_surface; }

    QFrame* Panel1 = nullptr;
    QLabel* Image2 = nullptr;
    QFrame* VirtualImage1Bevel = nullptr;
    QLabel* VirtualImage1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Label5 = nullptr;
    QFrame* PanelEgg = nullptr;
    QLabel* ImageEgg = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Credits1 = nullptr;
    QAction* Howtouninstall1 = nullptr;
    QAction* LicensePrivacyPolicy1 = nullptr;
    QTimer* tmTimer = nullptr;
    QTimer* TimerEgg = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildControls();
    void FormCreate();
    void HighDPIImageYukle();
    void StartMatrix();
    void ResetMatrix();
    void StepMatrix();
    void OpenPage(const std::string& path);
    int ScreenResolution() const;
    int WindowResolution() const;

    AboutBoxEnvironment m_environment;
    LetterRain m_rain;
    QImage m_surface;
    PopupMenuOpener* m_menuOpener = nullptr;
    bool m_dragging = false;
    QPoint m_lastPointer;
    bool m_shownOnce = false;
};

} // namespace askwell
