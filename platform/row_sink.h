// The rows of an image as the source finishes them. The source's transfers
// hand over the whole image at their end; an application that shows or
// passes the image on while the hand still moves (twacquire --rows for the
// SANE backend) listens here. The rows are those the transfer will hold,
// top-down, in the order they are finished.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

struct RowImage {
    int32_t width = 0;       // pixels
    int32_t height = 0;      // rows asked for; fewer come when the scan is stopped or times out
    int bits = 8;            // 24: red, green, blue; 8: gray; 1: packed, most significant bit first, 1 = white
    int xdpi = 0, ydpi = 0;
    uint32_t rowBytes = 0;   // bytes of one row, unpadded
};

// How the rows ended: the image was handed over (all rows, or those before
// a stop), or the transfer gave none (time-out, abort, failure).
enum class RowsEnd { kHandedOver, kNoImage };

struct RowSink {
    std::function<void(const RowImage&)> begin;
    std::function<void(const uint8_t* row)> row;    // rowBytes bytes
    std::function<void(uint32_t rows, RowsEnd)> end;
};

// Installs the one listener (an empty one removes it); returns the previous one.
RowSink SetRowSink(RowSink sink);
// True when a listener is installed: the source prepares rows only then.
bool RowSinkInstalled();

// The source's side, on the thread that runs the transfer.
void PublishRowsBegin(const RowImage& image);
void PublishRow(const uint8_t* row);
void PublishRowsEnd(uint32_t rows, RowsEnd how);

}  // namespace plat
