/*
 * Builds a figure as one growing string of SVG elements. The shape methods turn their geometry
 * into attribute text and hand it to open(), which adds the paint attributes and closes the
 * element; text() writes its own element because it has content. Elements are appended in call
 * order, so a later shape paints over an earlier one. str() wraps what has been drawn so far and
 * leaves the canvas unchanged.
 */
#include "report/svg.h"

#include "report/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string svgNumber(double v)
{
    // NaN and infinity would print as words, which SVG does not accept as numbers.
    if (!std::isfinite(v)) return "0";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    // 12.50 has become 12.5 and needs nothing more; 3.00 has become "3." and loses its point here.
    if (s.back() == '.') s.pop_back();
    // A tiny negative such as -0.001 prints as -0.00 and is stripped to -0.
    if (s == "-0") s = "0";
    return s;
}

SvgCanvas::SvgCanvas(double width, double height, const std::string& label)
    : width_(width), height_(height), label_(label)
{
}

// `attributes` is appended as it stands, so each caller starts it with a blank and escapes any
// free text in it.
void SvgCanvas::open(const char* tag, const ShapeStyle& style, const std::string& attributes)
{
    body_ += '<';
    body_ += tag;
    body_ += attributes;
    body_ += " fill=\"" + escapeHtml(style.fill) + "\"";
    if (style.stroke != "none") {
        body_ += " stroke=\"" + escapeHtml(style.stroke) + "\" stroke-width=\"" + svgNumber(style.strokeWidth) + "\"";
        if (!style.dash.empty()) body_ += " stroke-dasharray=\"" + escapeHtml(style.dash) + "\"";
    }
    // The tooltip is a child element, so a shape that has one needs an end tag instead of closing
    // itself.
    if (style.tooltip.empty()) {
        body_ += "/>\n";
    } else {
        body_ += "><title>" + escapeHtml(style.tooltip) + "</title></";
        body_ += tag;
        body_ += ">\n";
    }
}

void SvgCanvas::rect(double x, double y, double w, double h, const ShapeStyle& style)
{
    // SVG does not allow negative sizes, so they are clamped to zero, which draws nothing.
    open("rect", style,
         " x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\" width=\"" + svgNumber(std::max(w, 0.0)) +
             "\" height=\"" + svgNumber(std::max(h, 0.0)) + "\"");
}

void SvgCanvas::line(double x1, double y1, double x2, double y2, const ShapeStyle& style)
{
    open("line", style,
         " x1=\"" + svgNumber(x1) + "\" y1=\"" + svgNumber(y1) + "\" x2=\"" + svgNumber(x2) + "\" y2=\"" +
             svgNumber(y2) + "\"");
}

void SvgCanvas::polyline(const std::vector<std::pair<double, double>>& points, const ShapeStyle& style)
{
    std::string list;
    for (const auto& [x, y] : points) {
        if (!list.empty()) list += ' ';
        list += svgNumber(x) + "," + svgNumber(y);
    }
    open("polyline", style, " points=\"" + list + "\"");
}

void SvgCanvas::circle(double cx, double cy, double r, const ShapeStyle& style)
{
    open("circle", style, " cx=\"" + svgNumber(cx) + "\" cy=\"" + svgNumber(cy) + "\" r=\"" + svgNumber(r) + "\"");
}

void SvgCanvas::path(const std::string& d, const ShapeStyle& style, double x, double y, double sx, double sy)
{
    // Even-odd filling lets an outline carry its own holes (the counter of an A).
    std::string attributes = " d=\"" + escapeHtml(d) + "\" fill-rule=\"evenodd\"";
    if (x != 0 || y != 0 || sx != 1 || sy != 1) {
        // Scale factors keep more digits than coordinates: a unit glyph scaled to 40 units
        // would otherwise be off by up to half a unit.
        char buf[160];
        // The buffer holds the longest case: 47 characters for each coordinate, 12 for each factor
        // and 34 fixed ones make 152.
        std::snprintf(buf, sizeof buf, " transform=\"translate(%s %s) scale(%.5g %.5g)\"", svgNumber(x).c_str(),
                      svgNumber(y).c_str(), sx, sy);
        attributes += buf;
    }
    open("path", style, attributes);
}

void SvgCanvas::text(double x, double y, const std::string& content, const TextStyle& style)
{
    // Indexed by the value of Anchor, so the order must match that enum.
    static const char* anchors[] = {"start", "middle", "end"};
    body_ += "<text x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\" font-size=\"" + svgNumber(style.size) +
             "\" fill=\"" + escapeHtml(style.fill) + "\"";
    if (style.anchor != Anchor::Start)
        body_ += std::string(" text-anchor=\"") + anchors[static_cast<int>(style.anchor)] + "\"";
    if (style.bold) body_ += " font-weight=\"bold\"";
    // Naming x and y as the centre turns the text in place; without them it would swing around the
    // canvas origin.
    if (style.rotate != 0)
        body_ += " transform=\"rotate(" + svgNumber(style.rotate) + " " + svgNumber(x) + " " + svgNumber(y) + ")\"";
    body_ += '>';
    body_ += escapeHtml(content);
    body_ += "</text>\n";
}

std::string SvgCanvas::str() const
{
    // The width attribute is the natural size; CSS (max-width: 100%) shrinks it on narrow
    // screens while the viewBox keeps the proportions.
    return "<svg role=\"img\" aria-label=\"" + escapeHtml(label_) +
           "\" width=\"" + svgNumber(width_) + "\" height=\"" + svgNumber(height_) + "\" viewBox=\"0 0 " +
           svgNumber(width_) + " " + svgNumber(height_) + "\">\n" + body_ + "</svg>\n";
}
