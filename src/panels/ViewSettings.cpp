// How a pane takes its settings and its skin, and the frame that shows its location kind and
// whether it has the focus.
#include "panels/View.h"

#include "controls/KRFileColorMap.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRImageFile.h"
#include "controls/KRScrollBar.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPainter>

#include <unistd.h>

namespace {

bool listable(const QString& path)
{
    return platform::IsEnterableFolder(path);
}

QColor rgbOf(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace

TColor FrameRingColor(TColor panel, TColor frame, int ring, bool focused)
{
    // Percent of the panel colour per ring, the innermost first; rings beyond the table keep
    // its last entry (a skin may ask for more rings than the table has).
    static const int focusedMix[3] = {0, 20, 40};
    static const int unfocusedMix[3] = {40, 50, 75};
    const int slot = ring < 0 ? 0 : ring > 2 ? 2 : ring;
    const int p = focused ? focusedMix[slot] : unfocusedMix[slot];
    auto mix = [&](int shift) {
        const int a = int((panel >> shift) & 0xFF), b = int((frame >> shift) & 0xFF);
        return TColor((a * p + b * (100 - p)) / 100) << shift;
    };
    return mix(0) | mix(8) | mix(16);
}

QFont ListFontOf(const TKRFontSetting& f)
{
    return FontOfSetting(f);
}

QString StartFolderOf(const TKorvandelSetting& s, int index)
{
    const size_t i = index == 1 ? 1 : 0;
    if (s.UseStartPath[i] && listable(s.StartPath[i]))
        return s.StartPath[i];
    if (listable(s.LastPath[i]))
        return s.LastPath[i];
    return platform::HomeFolder();
}

void TKorvandelView::ApplySettings(TKorvandelSetting* s, TKRFileColorMap* colors, bool initial)
{
    if (!s || !FListView)
        return;
    const size_t i = FIndex == 1 ? 1 : 0;
    TKRCustomFileListView* l = FListView;
    if (initial) {
        // The window gives its colours before the pane is first made; a pane on its own
        // takes the user's.
        const QString dir = l->ColorMapFile().isEmpty() ? FHost->UserDataDir() : QString();
        if (!dir.isEmpty())
            l->SetColorMapFile(platform::JoinPath(dir, QStringLiteral("korvandel.col")));
    } else if (colors) {
        l->ColorMap()->Assign(colors);
        l->ColorMapChanged();
    }
    FListColor = l->ColorMap()->GetBasic(KRBACK);

    l->SetListStyle(TKRListStyle(std::clamp<int>(s->ViewStyle[i], qlsAuto, qlsPreview2)));
    l->SetCharCase(TKRCharCase(std::clamp<int>(s->CharCase, qccNormal, qccCapital)));
    l->SetShowIcon(s->ShowIcon);
    l->SetCustomColCount(std::max<int>(0, s->ListColumn[i]));
    l->SetShowGridColumn(s->ShowColLine);
    l->SetShowGridRow(s->ShowRowLine);
    l->setFont(ListFontOf(s->ListFont));
    l->SetAttachExtension(s->AttachExt);
    l->SetLineSpace(s->LineSpace);
    l->SetUseLogicalSort(s->UseLogSort);
    l->SetSortDescend(s->SortDesc[i]);
    l->SetSortType(TKRFileSortType(std::clamp<int>(s->Sort[i], qfstNone, qfstColor)));
    l->SetThumbSize(s->ThumbSize);
    l->SetDateFormat(s->DateFormat);
    l->SetTimeFormat(s->TimeFormat);
    l->SetUseDateAge(s->UseDateAge);
    l->SetSizeFormat(TKRFileSizeFormat(std::clamp<int>(s->SizeFormat, qfsfAuto, qfsfGB)));
    l->SetUseSizeComma(s->ThousandsSeparator);
    l->SetScrollStep(s->ScrollStep[i] == qssLine ? qssLine : qssPage);
    l->SetAlwaysShowSize(s->AlwaysShowSize[i]);
    l->SetShowFileType(s->ShowFileType);
    FAdapter->SetShowHidden(s->ShowHidden[i]);
    FAdapter->SetShowDrives(s->ShowDriveList);

    if (initial) {
        // The pane shows its frame and the folder's name before the folder is read.  A folder
        // named on the command line is the only one read; the usual start folder stands in
        // only when that one cannot be entered.
        if (FStartFolder.isEmpty() || !GoToFolderInBackground(FStartFolder)) {
            QString start = StartFolderOf(*s, FIndex);
            if (!listable(start))
                start = NearestExistingFolder(start);
            GoToFolderInBackground(start);
        }
    } else {
        RefreshList(true, true);
    }
    // The bars follow their settings; each is made or freed only when that changes.
    ShowDriveBar(s->ShowDriveBtns);
    ShowAddressBar(s->ShowAddressBar);
    ShowFolderInfoBar(s->ShowFolderInfoBar);
    ShowFileInfoBar(s->ShowFileInfoBar, false);
    ShowTabBar(s->UseTab);
    UpdatePathAndStatus();
    update();
}

void TKorvandelView::ApplySkin(TKRFileSkin* skin, bool initial)
{
    if (!skin)
        return;
    const int frame = std::max(0, skin->LFrameWidth);
    FClientPanel->layout()->setContentsMargins(frame, frame, frame, frame);
    const TColor back = skin->GetColor(QStringLiteral("lback"), 0x00141414);
    FClientPanel->SetColor(back);
    SetColor(back);
    // Skin images for the list's scroll bars, each only when its file is there.
    auto image = [&](const char* key) {
        const QString path = skin->ImagePath(QString::fromLatin1(key));
        QImage img;
        if (platform::IsFile(path))
            img = LoadImageFile(path);
        return img;
    };
    const QImage bg = image("scrollbg"), btn = image("scrollbtn"), thumb = image("scrollthumb");
    for (TKRScrollBar* bar : {FListView->VScrollBar(), FListView->HScrollBar()}) {
        if (!bar)
            continue;
        if (!bg.isNull())
            bar->SetImageBackground(bg);
        if (!btn.isNull())
            bar->SetImageButton(btn);
        if (!thumb.isNull())
            bar->SetImageThumb(thumb);
    }
    if (!btn.isNull())
        for (TKRScrollBar* bar : {FListView->VScrollBar(), FListView->HScrollBar()})
            if (bar)
                bar->SetButtonSize(btn.height());
    // The background image is as wide as a vertical bar (and as high as a horizontal one).
    if (!bg.isNull())
        FListView->SetScrollBarSize(bg.width());
    FListView->UpdateDisplay(true);
    if (!initial)
        ApplyBarSkins(skin);
    ApplyFtpLogSkin(skin);
    FClientPanel->update();
}

void TKorvandelView::PaintFrame(QPainter* p, const QRect& r)
{
    const TKRFileSkin* skin = GlobalSkin;
    const TColor panel = FClientPanel->Color();
    p->fillRect(r, rgbOf(panel));
    if (!skin)
        return;
    TColor frame = skin->LFrameLocal;
    switch (LocationKind()) {
    case lkFTP: frame = skin->LFrameFtp; break;
    case lkArchive: frame = skin->LFrameArc; break;
    default: {
        const quaneShell::TKRDriveInfo* d = GlobalDriveList ? GlobalDriveList->GetDrive(FAdapter->GetCurrentPath()) : nullptr;
        if (d && d->DriveType == DRIVE_REMOTE)
            frame = skin->LFrameNet;
        break;
    }
    }
    const bool focused = FListView && FListView->hasFocus();
    const int n = std::max(0, skin->LFrameWidth);
    for (int ring = 0; ring < n; ++ring) {
        const int inset = n - 1 - ring;
        p->setPen(rgbOf(FrameRingColor(panel, frame, ring, focused)));
        p->setBrush(Qt::NoBrush);
        p->drawRect(r.adjusted(inset, inset, -inset - 1, -inset - 1));
    }
}
