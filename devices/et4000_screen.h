// The ET4000 SVGA card's 1024 x 768 mode with 256 colours (BIOS mode 38h):
// one byte of video memory per pixel, shown through the VGA DAC from a start
// row on (the CRTC start address, which scrolls the picture). It attaches to
// the video BIOS as its graphics adapter. Where there is a display the screen
// shows in a window while the mode is on; it can be saved as a PNG each time
// the program leaves the mode (for a host without a display, the only way to
// see it), and then the terminal counts the rows drawn as they come.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dev {

constexpr int ET4000_WIDTH = 1024;
constexpr int ET4000_HEIGHT = 768;

class Et4000Screen {
public:
    Et4000Screen();
    ~Et4000Screen();
    Et4000Screen(const Et4000Screen&) = delete;
    Et4000Screen& operator=(const Et4000Screen&) = delete;

    // Becomes (or stops being) the video BIOS's graphics adapter.
    void Attach();
    void Detach();

    // Shows a window in mode 38h (only where there is a display; off by
    // default). The display is opened at once, so that one that is named but
    // cannot be opened is known before the program goes on: then there is no
    // window, and displayError() says why.
    bool window() const { return useWindow_; }
    void UseWindow(bool on);
    const std::string& displayError() const { return displayError_; }
    // Saved to `path` each time mode 38h is left; empty: not saved. False
    // (and why) when no file can be written there; nothing is kept then.
    bool SavePngOnLeave(const std::string& path, std::string* error);
    // Whether the last save on leaving the mode wrote the file.
    bool lastSaveOk() const { return lastSaveOk_; }

    bool InGraphicsMode() const { return graphics_; }

    // Video memory: `count` pixels of row `row` from the left (cut at the edge).
    void PutRow(int row, const uint8_t* indexes, int count);
    uint8_t Pixel(int x, int y) const;
    // The row of video memory shown at the top; the rows above it show
    // below the last (0 after every mode set).
    void SetDisplayStart(int row);
    // Rows put since mode 38h was last set.
    int rowsDrawn() const { return rowsDrawn_; }

    // The screen as the monitor shows it: each byte through the DAC, whose
    // six bits per colour are spread over eight, from the start row on.
    QImage Image() const;
    bool SavePng(const std::string& path, std::string* error) const;

    // Lets the window repaint and take keys (they go to the console's key
    // queue), or without a window brings the terminal's row count up to
    // date; cheap to call often.
    void Present();

    // Times mode 38h was left (and so the PNG written, when asked).
    int leaves() const { return leaves_; }

private:
    static bool SetModeThunk(uint8_t mode, void* self);
    static void DacChangedThunk(void* self);
    bool SetMode(uint8_t mode);
    void ShowRowCount();

    struct Window;
    std::vector<uint8_t> memory_;
    bool graphics_ = false;
    bool attached_ = false;
    bool useWindow_ = false;
    std::string pngPath_;
    std::string displayError_;
    bool lastSaveOk_ = false;
    int leaves_ = 0;
    int displayStart_ = 0;
    int rowsDrawn_ = 0;
    int rowsCounted_ = -1;  // the count last shown on the terminal
    bool countOnTerminal_ = false;
    uint32_t lastPresent_ = 0;
    std::unique_ptr<Window> window_;
};

}  // namespace dev
