// How an archive is named to the external programs (lsar, unar, 7zz), inside the archive layer.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// lsar, unar and 7zz decode their command line strictly as text: lsar and unar stop at once at
// an argument that is not valid UTF-8, whatever file it names.  So the archive (the first part
// of a volume set) reaches them in a byte-exact way instead: by its own name from its folder (the
// working folder is entered by its bytes) when only the folder's name is not UTF-8; else as
// /dev/fd/N of a descriptor opened here, or, for a volume set, whose other parts the program
// finds by their names, through links with names of text to each part in a private folder.
struct ExternalArchiveArg {
    QString Arg;    // what the program is given in place of the path
    QString Folder; // its working folder
    int Fd = -1;    // the descriptor it inherits, -1 for none
    std::unique_ptr<QTemporaryDir> Links;
    explicit ExternalArchiveArg(const QString& path);
    ~ExternalArchiveArg();
    ExternalArchiveArg(const ExternalArchiveArg&) = delete;
    ExternalArchiveArg& operator=(const ExternalArchiveArg&) = delete;
};
