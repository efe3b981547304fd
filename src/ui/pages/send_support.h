#pragma once

#include "requests/media_request.h"
#include "requests/openai_key.h"
#include "ui/dialogs/dialogs.h"

#include <QString>

#include <functional>
#include <string>

class QElapsedTimer;
class QPlainTextEdit;
class QWidget;

namespace askwell {

class PageHost;
struct ApiSettings;

// Texts every SEND shares.
inline constexpr const char* kEnterCredentials = "Please enter your API credentials.";
inline constexpr const char* kEnterText = "Please enter any text.";
inline constexpr const char* kPleaseWait = "Please wait...";

// The wait pointer for as long as a SEND lasts, restored however it ends.
class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// Opens the API Settings panel at the key field and says that a key is needed.
void AskForCredentials(PageHost& host);
// Whose key a request to the OpenAI API carries, from the selected configuration's URL and the list.
// When no OpenAI configuration has a key, opens API Settings at the list and says so.
OpenAiKeyChoice ChooseOpenAiKeyOf(PageHost& host);
// The credentials check of the media pages, which all go to the OpenAI API: the selected
// configuration's key when it is OpenAI's (trimmed in its field, or empty after
// AskForCredentials), else the key of the first OpenAI configuration that has one, or empty after
// saying that there is none.
std::string TakeOpenAiKey(PageHost& host);

// The start of every media SEND: nothing while a request runs, the status bar cleared, then the
// OpenAI key (TakeOpenAiKey; empty: the SEND stops, the user has been told why).
std::string StartMediaSend(PageHost& host);
// "Please wait..." in the first panel, painted before the request holds the window.
void ShowPleaseWait(PageHost& host);
// A failed media request: the status bar cleared and its "ERROR" box, which says "Request
// cancelled." when the user stopped it.
void ShowRequestFailure(PageHost& host, const MediaOutcome& outcome, bool cancelled);
// The end of a media SEND: the first panel cleared, the time since `started` in the last.
void ShowSendFinished(PageHost& host, const QElapsedTimer& started);

// The input checks' box: warning icon, the translated "WARNING" title; the focus goes to `box` first
// when given.
void ShowWarningBox(const QString& text, QWidget* box = nullptr);

// "Save...": asks where, with the file dialog's filter and default extension, then writes what
// `bytes` gives there whole. A failure, of `bytes` or of the writing, is said in an "ERROR" box:
// otherwise the user leaves believing the result is kept.
void SaveToChosenFile(QWidget* parent, const char* filter, const char* extension,
                      const std::function<std::string()>& bytes);
// The same with the dialog's own options (a proposed name, a starting folder), written owner-only
// when `ownerOnly`; the path written, empty when cancelled or failed.
QString SaveToChosenFile(QWidget* parent, const FileDialogOptions& options, bool ownerOnly,
                         const std::function<std::string()>& bytes);

// Key, time-outs, data folder, host and CA file of a media request, from the panel's values.
MediaRequestContext MediaContextOf(const PageHost& host, const std::string& apiKey);

// The box's text with CR LF between its lines. The raw text keeps what the plain text would turn
// into other characters (no-break spaces, line separators within a line).
std::string TextWithCrLf(const QPlainTextEdit* box);

} // namespace askwell
