#include "settings/InternalCommand.h"

#include "shell/LangManager.h"

const char16_t* const InternalCommandNames[InternalCommandCount] = {
    u"None",
    u"Open",
    u"OpenWithParam",
    u"CopyTo",
    u"MoveTo",
    u"CopyToLeft",
    u"CopyToRight",
    u"MoveToLeft",
    u"MoveToRight",
    u"Delete",
    u"RecycleBin",
    u"Shred",
    u"Rename",
    u"AdvRename",
    u"ChangeAttr",
    u"Properties",
    u"EditDescription",
    u"Favorites",
    u"NewFolder",
    u"Refresh",
    u"GoToDesktop",
    u"GoToDocuments",
    u"GoToMusic",
    u"GoToPictures",
    u"GoToVideos",
    u"GoToDownloads",
    u"View",
    u"Edit",
    u"SelectAll",
    u"AddToArchive",
    u"Extract",
    u"AutoExtract",
    u"CloseTab",
    u"SelectAllWithFolder",
    u"FindNext",
    u"ExchangePath",
    u"ShowPathHistory",
    u"FocusAddressBar",
    u"NetworkDialog",
    u"SelectSameName",
    u"SelectSameExt",
    u"SelectCurrAndMove",
    u"Select",
    u"DeselectAll",
    u"FTPSiteManager",
    u"Back",
    u"Forward",
    u"OpenAllSelected",
    u"FolderTree",
    u"GoToRoot",
    u"GoToParent",
    u"GoToLastDest",
    u"EditCopy",
    u"EditCut",
    u"EditPaste",
    u"InvertSelection",
    u"NewTab",
    u"CommandLine",
    u"SplitFile",
    u"JoinFiles",
};

QString InternalCommandName(int id)
{
    if (id < 0 || id >= InternalCommandCount)
        return {};
    return QString::fromUtf16(InternalCommandNames[id]);
}

int InternalCommandIndex(const QString& name)
{
    for (int id = 0; id < InternalCommandCount; ++id)
        if (name.compare(QStringView(InternalCommandNames[id]), Qt::CaseInsensitive) == 0) // no copy per name
            return id;
    return 0;
}

// ASCII upper-casing: a locale's own rules (a Turkish dotted capital I) would make keys no
// language file has.
static QString asciiUpper(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QString InternalCommandCaption(const QString& name)
{
    return LangText(QStringLiteral("FUNC_") + asciiUpper(name), name);
}
