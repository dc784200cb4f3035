// The page under the simulated scanner: an image file (PNG, BMP, TIFF) read
// with QImage and sampled at any resolution, as the sensor would see it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dev {

class PageSource {
public:
    PageSource();
    ~PageSource();
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;

    // Loads the page; false (and error()) when it cannot be read.
    bool Load(const std::string& path);
    const std::string& error() const { return error_; }
    bool loaded() const;

    // The page's own resolution in dots per inch (from the file, 300 when it says nothing).
    double DotsPerInch() const;
    double WidthInches() const;
    double HeightInches() const;

    // One line of the page at `yInches` from the top, sampled at `dpi`
    // across: `pixels` samples from the left edge (white beyond the page).
    // Gray: one byte per pixel (luminance). Rgb: red, green, blue per pixel.
    void GrayLine(double yInches, int dpi, uint8_t* out, int pixels) const;
    void RgbLine(double yInches, int dpi, uint8_t* out, int pixels) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace dev
