// What the New Clip dialog shows and what it answers, as plain data, so the dialog does not
// depend on where the notebooks come from.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class ITagFinder;

struct CNewClipNotebook {
    QString name;
    // The caller's key for the notebook, handed back when it is chosen.
    uint64_t key = 0;
    // Shared notebooks: the owner's name; none when it could not be read.
    std::optional<QString> owner;
};

struct CNewClipData {
    std::vector<CNewClipNotebook> personal, business, shared;
    // The notebook to select at start (prefix of an item's text, any case); may be empty.
    QString notebookName;
    // Source address or author; empty hides the line.
    QString source;
    bool author = false;
    QString title;
    // 1, or the number of notes of a several-notes clip.
    int noteCount = 1;
    bool severalNotes = false;
    // Completion of tag names (may be null).
    ITagFinder* tagFinder = nullptr;
    // The window the dialog is centred on (a placement hint; may be null).
    void* ownerWindow = nullptr;
};

// Exit codes of the dialog.
enum : int { NEWCLIP_ADD = 1, NEWCLIP_CANCEL = 2, NEWCLIP_EXIT = 57665 };

struct CNewClipResult {
    int exitCode = NEWCLIP_CANCEL;
    // After Add: the edited title, trimmed.
    QString title;
    // After Add: the tags, in the order they were added.
    QStringList tags;
    // After Add: the text of the chosen item, and the chosen notebook's key when one is chosen.
    QString notebookName;
    std::optional<uint64_t> notebookKey;
};
