#include "source/scanner/scan_control.h"

#include <cmath>

#include "source/data_segment.h"

void RequestScan() {
    DataSegment& d = ds();
    d.Scanning = 1;
    d.WaitingForFirstLine = 1;
    d.AbortRequested = 0;
    d.StopRequested = 0;
    d.TimedOut = 0;
    d.WarmUpLeft = d.ScanSettings.Type == 1 ? 0 : d.ScanSettings.WarmUp;
    d.TimeOutLeft = d.ScanSettings.TimeOut;
}

namespace {

int16_t ConvertLength(int16_t length, double factor) {
    return static_cast<int16_t>(std::floor(length * factor + 0.5));
}

}  // namespace

void ToInchUnits() {
    DataSegment& d = ds();
    ScanSettingsRecord& s = d.ScanSettings;
    if (s.UseInch != 0 || d.UnitsConverted) return;
    s.Width = ConvertLength(s.Width, 0.39370078740157477);
    s.Height = ConvertLength(s.Height, 0.39370078740157477);
    d.UnitsConverted = 1;
}

void FromInchUnits() {
    DataSegment& d = ds();
    ScanSettingsRecord& s = d.ScanSettings;
    if (s.UseInch != 0 || !d.UnitsConverted) return;
    s.Width = ConvertLength(s.Width, 2.54);
    s.Height = ConvertLength(s.Height, 2.54);
    d.UnitsConverted = 0;
}
