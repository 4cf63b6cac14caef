// Helpers of the file list control tests: a control of a given client size filled with
// entries given as names ("name/" for a folder, "*name" for a drive entry).
#pragma once

#include "controls/KRFileListView.h"

#include <QStringList>
#include <memory>

inline void FillList(TKRCustomFileListView& v, const QStringList& names, quint64 size = 1000)
{
    TKRFileList* l = v.FileList();
    TKRFileListUpdate u(*l);
    l->Clear();
    for (const QString& n : names) {
        if (n.startsWith(QLatin1Char('*')))
            l->AddItem(n.mid(1), QStringLiteral("disk"), 0, 0, 0, fkDrive);
        else if (n.endsWith(QLatin1Char('/')))
            l->AddFile(n.chopped(1), FILE_ATTRIBUTE_DIRECTORY, 0, UnixToFileTime(1700000000));
        else
            l->AddFile(n, 0, size, UnixToFileTime(1700000000));
    }
}

inline QStringList NumberedNames(int n, const QString& pattern = QStringLiteral("file%1.txt"))
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << pattern.arg(i, 4, 10, QLatin1Char('0'));
    return out;
}

// A control whose client area is exactly w x h pixels.
inline std::unique_ptr<TKRFileListView> MakeView(int w, int h, TKRListStyle style = qlsAuto)
{
    auto v = std::make_unique<TKRFileListView>();
    v->SetBorderStyle(bsNone);
    v->resize(w, h);
    v->SetListStyle(style);
    // Shown, so that painting (grab) sends no late resize that would scroll the focus into view.
    v->show();
    return v;
}

// The centre of an entry's rectangle.
inline QPoint CentreOf(const TKRCustomFileListView& v, int index)
{
    return v.GetItemRect(v.FileList()->GetItems(index)).center();
}

// A thumbnail view of 4 columns of 48-pixel cells, a few rows to a screen, filled with rows
// whose names take one, two or four lines, so that rows differ in height; the first screen
// holds short names only, so the rows below are taller than the first ones suggest.  Only the
// rows on screen are laid out yet: no event has been handled since the fill.
inline std::unique_ptr<TKRFileListView> MakeMixedThumbnailView(int entries)
{
    QStringList names;
    for (int i = 0; i < entries; ++i) {
        const int row = i / 4;
        if (row < 8 || row % 5 == 0)
            names << QString::number(i % 100);
        else if (row % 5 == 1 && i % 4 == 2)
            names << QStringLiteral("a long name %1 in a great many words.txt").arg(i);
        else
            names << QStringLiteral("file%1.txt").arg(i);
    }
    auto v = MakeView(4 * (48 + 12) + 12 + 5, 400, qlsThumbnails);
    v->SetThumbSize(48);
    v->SetSortType(qfstNone); // the rows as made above
    FillList(*v, names);
    return v;
}
