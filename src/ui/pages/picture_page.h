#pragma once

#include "requests/media_request.h"

#include <QWidget>

#include <filesystem>
#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace askwell {

class EnterKeyFilter;
class PageHost;
class PictureView;

// Which of the three picture pages a PicturePage is.
enum class PictureMode { Create, Variation, Edit };

// Create Image, Create Image Variation or Edit Image: what to send above, the received picture
// below with its "Save...". Every received picture is also copied into the "Save Images" folder.
class PicturePage : public QWidget {
    Q_OBJECT

public:
    PicturePage(PictureMode mode, PageHost& host, QWidget* parent);

    // SEND: the page's checks, then its request; the received picture replaces the one shown.
    void Send();
    // "Save...": the picture as shown, as PNG.
    void SavePicture();
    // "Browse..." of the variation and edit pages: the picture file to send.
    void BrowsePicture();
    // Create Image: fills the size list from the chosen model's sizes and selects the first.
    void FillSizes();
    // Create Image: Enter in the prompt box clicks SEND when `filter` says so.
    void SendOnEnter(EnterKeyFilter& filter);

private:
    void BuildCreate();
    // The variation and edit pages: the file row (and the edit page's prompt) beside SEND.
    void BuildFromFile();
    // The page's own checks and the request they allow; empty when the user has been told why not.
    using Request = std::function<MediaResult(const MediaRequestContext&)>;
    Request PrepareRequest();
    void ShowBusy();
    void RunRequest(const Request& request, const MediaRequestContext& context);

    PictureMode m_mode;
    PageHost& m_host;
    QPlainTextEdit* m_prompt = nullptr; // Memo3, Memo4
    QLineEdit* m_file = nullptr;        // Edit3, Edit4
    QPushButton* m_browse = nullptr;    // Button8, Button11
    QPushButton* m_send = nullptr;      // Button5, Button7, Button10
    QComboBox* m_models = nullptr;      // ComboBoxImageModel
    QComboBox* m_sizes = nullptr;       // ComboBox2, ComboBox3, ComboBox4
    QComboBox* m_backgrounds = nullptr; // ComboBox10
    PictureView* m_picture = nullptr;   // Image1, Image2, Image3
    QPushButton* m_save = nullptr;      // Button6, Button9, Button12
};

// Copies a received picture into the "Save Images" folder, when one is set, and says where in the
// status bar.
void SaveImage(PageHost& host, const std::filesystem::path& tempimage);

} // namespace askwell
