#include "source/scanner/scan_control.h"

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
