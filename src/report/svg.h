// The one place that writes SVG markup. Figures describe shapes in user units (the canvas is
// `width` x `height`, y grows downward) and get back an inline <svg> element that scales to
// the page width. All text is escaped here.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct ShapeStyle {
    std::string fill = "none";
    std::string stroke = "none";
    double strokeWidth = 1.0;
    std::string dash;     // stroke-dasharray, e.g. "6 4"; empty: solid
    std::string tooltip;  // shown by the browser on hover (an SVG <title>)
};

enum class Anchor { Start, Middle, End };

struct TextStyle {
    double size = 13.0;
    Anchor anchor = Anchor::Start;
    bool bold = false;
    std::string fill = "#222222";
    double rotate = 0.0;  // degrees, around the text's anchor point
};

class SvgCanvas {
public:
    // `label` names the figure for assistive technology (aria-label).
    SvgCanvas(double width, double height, const std::string& label);

    void rect(double x, double y, double w, double h, const ShapeStyle& style);
    void line(double x1, double y1, double x2, double y2, const ShapeStyle& style);
    void polyline(const std::vector<std::pair<double, double>>& points, const ShapeStyle& style);
    void circle(double cx, double cy, double r, const ShapeStyle& style);
    // `d` is SVG path data; the path is placed with translate(x, y) scale(sx, sy), which lets a
    // shape drawn in a unit box fill any rectangle.
    void path(const std::string& d, const ShapeStyle& style, double x = 0, double y = 0, double sx = 1,
              double sy = 1);
    void text(double x, double y, const std::string& content, const TextStyle& style);

    double width() const { return width_; }
    double height() const { return height_; }
    std::string str() const;

private:
    void open(const char* tag, const ShapeStyle& style, const std::string& attributes);

    double width_, height_;
    std::string label_;
    std::string body_;
};

// A number as an SVG coordinate: at most two decimals, no trailing zeros.
std::string svgNumber(double v);
