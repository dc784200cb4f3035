#include "source/ui/progress.h"

#include <cstdio>
#include <cstring>

#include "platform/progress_sink.h"
#include "source/data_segment.h"
#include "source/resources/dialog_ids.h"

namespace {

// A device context of a field of the status dialog and the field's client rectangle.
struct Field {
    plat::HWND control = nullptr;
    plat::HDC dc = nullptr;
    plat::RECT r{};
    explicit Field(int id) {
        control = plat::GetDlgItem(ds().StatusDialog, id);
        if (!control) return;
        dc = plat::GetDC(control);
        plat::GetClientRect(control, &r);
    }
    ~Field() {
        if (dc) plat::ReleaseDC(control, dc);
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
};

// The status text, else the last scan's failure line.
const char* ShownStatus() {
    const DataSegment& d = ds();
    return d.StatusText[0] ? d.StatusText : d.ScanOutcome;
}

void TextOver(Field& f) {
    plat::SetTextColor(f.dc, plat::RGB(255, 0, 0));
    plat::SetBkMode(f.dc, plat::TRANSPARENT);
    plat::RECT r = f.r;
    plat::DrawText(f.dc, ShownStatus(), -1, &r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
}

// The status line is on the screen when it is set, also in a step that looks
// at no messages for a while (widening, passing strips): UpdateWindow paints
// at once, as it did on the old display.
void ShowStatusNow() {
    if (plat::HWND field = plat::GetDlgItem(ds().StatusDialog, IDC_STATUS_FIELD)) plat::UpdateWindow(field);
}

}  // namespace

void FillLightGray(plat::HDC dc, const plat::RECT& r) {
    plat::HGDIOBJ old = plat::SelectObject(dc, plat::GetStockObject(plat::LTGRAY_BRUSH));
    plat::Rectangle(dc, r.left, r.top, r.right, r.bottom);
    plat::SelectObject(dc, old);
}

int LayoutStatusLine(plat::HWND dialog) {
    DataSegment& d = ds();
    d.StatusDialog = dialog;
    plat::HDC dc = plat::GetDC(dialog);
    plat::TEXTMETRIC tm{};
    plat::GetTextMetrics(dc, &tm);
    plat::ReleaseDC(dialog, dc);
    const int h = tm.tmHeight + tm.tmExternalLeading + 7;
    plat::RECT c;
    plat::GetClientRect(dialog, &c);
    plat::MoveWindow(plat::GetDlgItem(dialog, IDC_STATUS_FIELD), 0, c.bottom - h, c.right - 81, h, plat::FALSE);
    plat::MoveWindow(plat::GetDlgItem(dialog, IDC_PERCENT_FIELD), c.right - 80, c.bottom - h, 80, h, plat::FALSE);
    return h;
}

void DrawStatusText(int clear) {
    Field f(IDC_STATUS_FIELD);
    if (!f.dc) return;
    if (clear) FillLightGray(f.dc, f.r);
    TextOver(f);
}

void DrawProgressBar() {
    DataSegment& d = ds();
    Field f(IDC_STATUS_FIELD);
    if (!f.dc) return;
    const int16_t p = d.ProgressPercent;
    if (p > 0 && p <= 100) {
        const uint16_t right = static_cast<uint16_t>(static_cast<uint16_t>(f.r.right * p) / 100u);
        plat::HBRUSH blue = plat::CreateSolidBrush(plat::RGB(0, 0, 255));
        plat::HGDIOBJ old = plat::SelectObject(f.dc, blue);
        plat::Rectangle(f.dc, f.r.left, f.r.top, right, f.r.bottom);
        plat::SelectObject(f.dc, old);
        plat::DeleteObject(blue);
        TextOver(f);
    }
    if (p >= 100 || p <= 0) {
        FillLightGray(f.dc, f.r);
        d.StatusText[0] = '\0';
        if (d.ScanOutcome[0]) TextOver(f);
    }
}

void DrawPercent(int clear) {
    DataSegment& d = ds();
    Field f(IDC_PERCENT_FIELD);
    if (!f.dc) return;
    const int16_t p = d.ProgressPercent;
    if (p > 0 && p <= 100) {
        if (clear) FillLightGray(f.dc, f.r);
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", p);
        plat::SetTextColor(f.dc, plat::RGB(0, 0, 0));
        plat::SetBkColor(f.dc, plat::RGB(192, 192, 192));
        plat::SetBkMode(f.dc, plat::OPAQUE);
        plat::RECT r = f.r;
        plat::DrawText(f.dc, text, -1, &r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
    }
    if (p >= 100 || p <= 0) {
        FillLightGray(f.dc, f.r);
        d.ProgressPercent = 0;
    }
}

void SetStatusText(const char* text) {
    DataSegment& d = ds();
    if (!text) text = "";
    if (std::strcmp(text, d.StatusText) == 0) {
        DrawStatusText(0);
    } else {
        std::snprintf(d.StatusText, sizeof d.StatusText, "%s", text);
        DrawStatusText(1);
    }
    ShowStatusNow();
    plat::ReportStatusText(text);
}

void SayScanOutcome(uint32_t rows) {
    DataSegment& d = ds();
    const unsigned came = d.LinesReceived.load(std::memory_order_relaxed);
    const unsigned lost = d.LinesLost.load(std::memory_order_relaxed);
    char* out = d.ScanOutcome;
    const size_t room = sizeof d.ScanOutcome;
    // The cause first: lines lost make a scan short (and then time out).
    if (d.AbortRequested)
        std::snprintf(out, room, "Scan aborted: nothing was kept");
    // The card offers a line the ring has no room for again until it is
    // taken or its own buffer overflows, so the source sees that lines were
    // lost, not how many (the application hears the card's count).
    else if (lost > 0 && d.LinesLostInBox > 0)
        std::snprintf(out, room, "Lines lost while a box was open");
    else if (lost > 0)
        std::snprintf(out, room, "Lines lost: the ring was full");
    else if (d.TimedOut && came == 0)
        std::snprintf(out, room, "Time out: no line came from the scanner");
    else if (d.TimedOut)
        std::snprintf(out, room, "Time out: %u of %d lines came", came, d.LinesWanted);
    else if (d.StopRequested && rows == 0)
        std::snprintf(out, room, "Stopped before any line came");
    else
        out[0] = '\0';
    if (out[0]) plat::ReportStatusText(out);  // an application without the dialog hears it too
}

void SetProgress(int16_t percent) {
    DataSegment& d = ds();
    if (percent != d.ProgressPercent) {
        d.ProgressPercent = percent;
        DrawProgressBar();
        DrawPercent(0);
        ShowStatusNow();
    }
    plat::ReportProgress(percent);  // after the drawing, so a listener sees the dialog as it now is
}
