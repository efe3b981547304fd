#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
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

// The falling letters, kept apart from the painting so that their arithmetic can be checked alone.
inline constexpr std::string_view kAnimationWord = "orv";
inline constexpr int kCharWidth = 8;
inline constexpr int kCharHeight = 12;
inline constexpr int kMaxDrops = 5000;
// Rows between a drop's head and the cell it erases behind it.
inline constexpr int kTrailLength = 40;

struct MatrixGrid {
    int columns = 0;
    int rows = 0;
    int drops = 0; // two per column, at most kMaxDrops
    friend bool operator==(const MatrixGrid&, const MatrixGrid&) = default;
};

// The grid for a window of this outer size.
MatrixGrid MatrixGridFor(int outerWidth, int outerHeight);

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct DropColours {
    Rgb head;
    Rgb trail; // a third as bright as the head
    friend bool operator==(const DropColours&, const DropColours&) = default;
};

// The green light of a drop of brightness 0 to 99.
DropColours DropColoursFor(int brightness);

// The row whose cell is blacked out when the head is at row: kTrailLength rows above it, wrapping
// round the matrixHeight + 1 rows a drop passes through.
int TrailEraseRow(int row, int matrixHeight);

// Milliseconds between the hidden picture's slide steps: 5 scaled by screen / window resolution,
// rounded half to even, at least 1.
int SlideIntervalMs(int screenResolution, int windowResolution);

struct TDrop {
    int column = 0;
    int row = 0;
    int period = 1;     // the drop moves one row every period steps (1 to 3)
    int brightness = 0; // 0 to 99
};

// One cell a step paints: a black cell, or a letter on black.
struct MatrixPaint {
    enum class Kind { Erase, Trail, Head };
    Kind kind = Kind::Erase;
    int x = 0;
    int y = 0;
    char letter = 0; // for Trail and Head
    Rgb colour;      // for Trail and Head
};

class LetterRain {
public:
    // A whole number from 0 to bound - 1; 0 for a bound below 1.
    using Random = std::function<int(int bound)>;

    // Without a random source, a generator seeded from the system is used.
    explicit LetterRain(Random random = {});

    // Takes the window's outer size, sets the step count to 0 and resets.
    void Start(int outerWidth, int outerHeight);
    // Lays out the grid for the size of the last start and drops two per column at random rows.
    void Reset();
    // Draws every drop and moves those whose period has come; returns the cells painted, in order.
    std::vector<MatrixPaint> Step();

    const MatrixGrid& Grid() const { return m_grid; }
    const std::vector<TDrop>& Drops() const { return m_drops; }
    int64_t Ticks() const { return m_ticks; }

private:
    int Next(int bound);

    Random m_random;
    std::mt19937 m_engine;
    int m_outerWidth = 0;
    int m_outerHeight = 0;
    MatrixGrid m_grid;
    std::vector<TDrop> m_drops;
    int64_t m_ticks = 0;
};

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
