#pragma once

class QsciScintilla;

namespace askwell {

// Scintilla leaves indicators 8 and up to the container.
inline constexpr int kLinkIndicator = 8;

// Marks the web addresses of an editor a moment after its text stops changing, looking again only
// at the lines changed since the last marking (made once per editor by SetUpEditorView).
void WatchLinks(QsciScintilla* editor);
// Marks the editor's links now, all of them.
void HighlightLinks(QsciScintilla* editor);

} // namespace askwell
