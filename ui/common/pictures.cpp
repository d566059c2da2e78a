/*
 * Draws every picture of the program in code with wxWidgets graphics contexts, so no image is
 * loaded from disk. A fixed table pairs each picture name and native size with a painter function,
 * and each painter builds its picture from the shared shape helpers using fractions of the width
 * and height it is given, so any size works. The public functions look a name up in that table,
 * then either render it fresh or return a copy kept in a mutex-guarded cache. The cache fills on
 * first request and is never emptied, so references it hands out stay valid.
 */
#include "ui/common/pictures.hpp"

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace ombrix {
namespace {

const wxColour kOrange(246, 139, 51);
const wxColour kOrangeDark(205, 104, 24);
const wxColour kInk(52, 54, 60);
const wxColour kInkLight(92, 96, 104);
const wxColour kPaper(250, 250, 250);
const wxColour kGreen(46, 160, 84);
const wxColour kRed(206, 52, 46);
const wxColour kSteel(70, 82, 98);
const wxColour kSteelLight(112, 126, 144);

constexpr double kPi = 3.14159265358979323846;

using Painter = std::function<void(wxGraphicsContext&, double w, double h)>;

// --- drawing helpers -------------------------------------------------------

wxGraphicsPen pen(wxGraphicsContext& gc, const wxColour& c, double width) {
  // Round caps and joins keep line ends and path corners smooth at any scale; every stroke in this
  // file takes its pen from here.
  return gc.CreatePen(wxGraphicsPenInfo(c).Width(width).Cap(wxCAP_ROUND).Join(wxJOIN_ROUND));
}

// Clearing the pen leaves a fill with no outline. The brush stays set on the context afterwards,
// so a later DrawPath inherits it unless the caller sets its own.
void fill_rounded(wxGraphicsContext& gc, double x, double y, double w, double h, double r, const wxColour& c) {
  gc.SetPen(wxNullPen);
  gc.SetBrush(gc.CreateBrush(wxBrush(c)));
  gc.DrawRoundedRectangle(x, y, w, h, r);
}

void fill_circle(wxGraphicsContext& gc, double cx, double cy, double r, const wxColour& c) {
  gc.SetPen(wxNullPen);
  gc.SetBrush(gc.CreateBrush(wxBrush(c)));
  gc.DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);
}

void stroke_line(wxGraphicsContext& gc, double x1, double y1, double x2, double y2, const wxColour& c, double width) {
  gc.SetPen(pen(gc, c, width));
  gc.StrokeLine(x1, y1, x2, y2);
}

// A font whose text fits into max_w × max_h pixels.
// Returns the font, so that the same size can be used in another colour.
wxFont set_fitting_font(wxGraphicsContext& gc, const wxString& text, double max_w, double max_h, const wxColour& c,
                        bool bold = true) {
  // Starts at max_h pixels and rescales by the measured overshoot for at most six tries, returning
  // the last size tried. For example, with max_w 100 and max_h 20, a first measure of 150 × 24
  // gives scale min(100/150, 27/24) = 0.667, so the next try is int(20 × 0.667 × 0.98) = 13 px.
  // The 0.98 factor undershoots a little so that the next try tends to fit.
  int px = std::max(4, static_cast<int>(max_h));
  wxFont font;
  for (int i = 0; i < 6; ++i) {
    font = wxFont(wxFontInfo(wxSize(0, px)).Family(wxFONTFAMILY_SWISS).Bold(bold));
    gc.SetFont(font, c);
    double w = 0, h = 0;
    gc.GetTextExtent(text, &w, &h);
    // The measured height may exceed max_h by up to 35 percent before it counts as too tall.
    if (w <= max_w && h <= max_h * 1.35) break;
    double scale = std::min(max_w / std::max(w, 1.0), max_h * 1.35 / std::max(h, 1.0));
    px = std::max(4, static_cast<int>(px * scale * 0.98));
  }
  return font;
}

double text_width(wxGraphicsContext& gc, const wxString& text) {
  double w = 0, h = 0;
  gc.GetTextExtent(text, &w, &h);
  return w;
}

// Text centred on (cx, cy).
void draw_text_centred(wxGraphicsContext& gc, const wxString& text, double cx, double cy) {
  double w = 0, h = 0;
  gc.GetTextExtent(text, &w, &h);
  // DrawText places the text's top-left corner, so half the measured extent is subtracted on each
  // axis.
  gc.DrawText(text, cx - w / 2, cy - h / 2);
}

// The brand mark: an orange disc partly covered by a shadow disc, with short
// rays around the lit side.
void draw_mark(wxGraphicsContext& gc, double cx, double cy, double r, const wxColour& shadow, bool rays) {
  if (rays) {
    for (int i = 0; i < 9; ++i) {
      // Nine rays spread from 0.55π to 1.45π, the arc left of the vertical. The sine is subtracted
      // because screen y grows downwards, so i = 0 sits just left of the top and i = 8 just left
      // of the bottom.
      double a = kPi * (0.55 + 0.9 * i / 8.0);  // the lit, left-hand side
      double r1 = r * 1.22, r2 = r * 1.5;
      stroke_line(gc, cx + r1 * std::cos(a), cy - r1 * std::sin(a), cx + r2 * std::cos(a), cy - r2 * std::sin(a),
                  kOrange, std::max(1.5, r * 0.11));
    }
  }
  fill_circle(gc, cx, cy, r, kOrange);
  // The shadow disc is 0.8 r wide and shifted right and slightly up, so only a crescent of orange
  // stays visible on the left.
  fill_circle(gc, cx + r * 0.42, cy - r * 0.12, r * 0.8, shadow);
}

// Sheet of paper with a folded corner.
void draw_document(wxGraphicsContext& gc, double x, double y, double w, double h, double stroke) {
  // The corner cut is 30 percent of the width on both axes, so the fold is a right isosceles
  // triangle.
  double fold = w * 0.3;
  wxGraphicsPath p = gc.CreatePath();
  p.MoveToPoint(x, y);
  p.AddLineToPoint(x + w - fold, y);
  p.AddLineToPoint(x + w, y + fold);
  p.AddLineToPoint(x + w, y + h);
  p.AddLineToPoint(x, y + h);
  p.CloseSubpath();
  gc.SetBrush(gc.CreateBrush(wxBrush(kPaper)));
  gc.SetPen(pen(gc, kInk, stroke));
  gc.DrawPath(p);
  wxGraphicsPath f = gc.CreatePath();
  f.MoveToPoint(x + w - fold, y);
  f.AddLineToPoint(x + w - fold, y + fold);
  f.AddLineToPoint(x + w, y + fold);
  gc.StrokePath(f);
  for (int i = 0; i < 3; ++i) {
    // Text lines sit at 45, 60 and 75 percent of the height; the third stops at 55 percent of the
    // width so it reads as a short last line.
    double ly = y + h * (0.45 + 0.15 * i);
    stroke_line(gc, x + w * 0.18, ly, x + w * (i == 2 ? 0.55 : 0.82), ly, kInkLight, stroke * 0.6);
  }
}

// Arrow from (x1, y1) to (x2, y2) with a head at the end.
void draw_arrow(wxGraphicsContext& gc, double x1, double y1, double x2, double y2, const wxColour& c, double width) {
  stroke_line(gc, x1, y1, x2, y2, c, width);
  // Angle of the shaft, used to turn the head so it points along the line in any direction.
  double a = std::atan2(y2 - y1, x2 - x1);
  double head = width * 2.4;
  wxGraphicsPath p = gc.CreatePath();
  // The tip lies 0.6 × width past the end point so it covers the shaft's round cap. The two back
  // corners lie 2.4 × width behind the end, 0.6 radians either side of the shaft.
  p.MoveToPoint(x2 + std::cos(a) * width * 0.6, y2 + std::sin(a) * width * 0.6);
  p.AddLineToPoint(x2 - head * std::cos(a - 0.6), y2 - head * std::sin(a - 0.6));
  p.AddLineToPoint(x2 - head * std::cos(a + 0.6), y2 - head * std::sin(a + 0.6));
  p.CloseSubpath();
  gc.SetPen(pen(gc, c, width * 0.3));
  gc.SetBrush(gc.CreateBrush(wxBrush(c)));
  gc.DrawPath(p);
}

// 5-pin DMX socket seen from the front.
void draw_xlr(wxGraphicsContext& gc, double cx, double cy, double r) {
  fill_circle(gc, cx, cy, r, wxColour(190, 194, 200));
  fill_circle(gc, cx, cy, r * 0.82, wxColour(30, 30, 34));
  for (int i = 0; i < 5; ++i) {
    // Pin angles run from 1.1π to 1.9π; because the sine is subtracted, all five fall below the
    // centre, then the whole arc is lifted by 0.1 r.
    double a = kPi * (1.1 + 0.2 * i);
    fill_circle(gc, cx + r * 0.5 * std::cos(a), cy - r * 0.5 * std::sin(a) - r * 0.1, r * 0.09,
                wxColour(200, 200, 200));
  }
}

// A rounded device body with a label plate.
void draw_box_device(wxGraphicsContext& gc, double x, double y, double w, double h, const wxString& label,
                     const wxColour& body) {
  // A translucent black copy offset by 2 percent of the width and 3 percent of the height is drawn
  // first as a drop shadow under the body.
  fill_rounded(gc, x + w * 0.02, y + h * 0.03, w, h, std::min(w, h) * 0.08, wxColour(0, 0, 0, 50));
  fill_rounded(gc, x, y, w, h, std::min(w, h) * 0.08, body);
  fill_rounded(gc, x + w * 0.08, y + h * 0.1, w * 0.84, h * 0.24, std::min(w, h) * 0.04, kPaper);
  // The orange strip overlaps the left edge of the plate drawn just before it, so the order
  // matters.
  fill_rounded(gc, x + w * 0.08, y + h * 0.1, w * 0.06, h * 0.24, std::min(w, h) * 0.02, kOrange);
  // The label is fitted to 66 percent of the width and centred at 54 percent, to the right of the
  // orange strip.
  set_fitting_font(gc, label, w * 0.66, h * 0.13, kInk);
  draw_text_centred(gc, label, x + w * 0.54, y + h * 0.22);
}

// --- the pictures ----------------------------------------------------------

void paint_icon(wxGraphicsContext& gc, double w, double h) {
  // Inset by one pixel on each side so that anti-aliased corners are not clipped at the image
  // edge.
  fill_rounded(gc, 1, 1, w - 2, h - 2, w * 0.2, kInk);
  draw_mark(gc, w * 0.5, h * 0.5, w * 0.3, kInk, false);
}

void paint_splash_wide(wxGraphicsContext& gc, double w, double h) {
  gc.SetPen(wxNullPen);
  gc.SetBrush(gc.CreateLinearGradientBrush(0, 0, w, h, wxColour(34, 36, 41), wxColour(62, 66, 75)));
  gc.DrawRectangle(0, 0, w, h);
  gc.SetBrush(gc.CreateBrush(wxBrush(kOrange)));
  gc.DrawRectangle(0, h * 0.93, w, h * 0.07);
  const double mark_r = h * 0.28;
  draw_mark(gc, h * 0.62, h * 0.46, mark_r, wxColour(40, 42, 48), true);

  const double text_x = h * 1.3;
  // The whole word is measured for fitting, so both coloured halves share one size.
  // set_fitting_font leaves the font set in orange for the first half.
  wxFont title_font = set_fitting_font(gc, "OmbrixTool", w - text_x - h * 0.3, h * 0.36, kOrange);
  double ombrix_w = text_width(gc, "Ombrix");
  double title_w = 0, title_h = 0;
  gc.GetTextExtent("OmbrixTool", &title_w, &title_h);
  const double title_y = h * 0.42 - title_h / 2;
  gc.DrawText("Ombrix", text_x, title_y);
  // The same font in the paper colour, drawn right after the orange part by offsetting it by that
  // part's width.
  gc.SetFont(title_font, kPaper);
  gc.DrawText("Tool", text_x + ombrix_w, title_y);

  // Not bold and fitted to 8.5 percent of the height, so the line shrinks to the width left beside
  // the mark.
  set_fitting_font(gc, "DMX512 and RDM service, configuration and production", w - text_x - h * 0.3, h * 0.085,
                   wxColour(200, 204, 212), false);
  gc.DrawText("DMX512 and RDM service, configuration and production", text_x + h * 0.02, h * 0.7);
}

void paint_splash_small(wxGraphicsContext& gc, double w, double h) {
  gc.SetPen(wxNullPen);
  gc.SetBrush(gc.CreateLinearGradientBrush(0, 0, 0, h, wxColour(62, 66, 75), wxColour(34, 36, 41)));
  gc.DrawRectangle(0, 0, w, h);
  gc.SetBrush(gc.CreateBrush(wxBrush(kOrange)));
  gc.DrawRectangle(0, h * 0.94, w, h * 0.06);
  draw_mark(gc, w * 0.5, h * 0.36, h * 0.16, wxColour(52, 55, 63), true);
  set_fitting_font(gc, "OmbrixTool", w * 0.8, h * 0.16, kPaper);
  draw_text_centred(gc, "OmbrixTool", w * 0.5, h * 0.74);
}

void paint_file_open(wxGraphicsContext& gc, double w, double h) {
  const double s = w * 0.06;
  wxGraphicsPath back = gc.CreatePath();
  back.MoveToPoint(w * 0.1, h * 0.22);
  back.AddLineToPoint(w * 0.38, h * 0.22);
  back.AddLineToPoint(w * 0.46, h * 0.3);
  back.AddLineToPoint(w * 0.82, h * 0.3);
  back.AddLineToPoint(w * 0.82, h * 0.42);
  back.AddLineToPoint(w * 0.1, h * 0.42);
  back.CloseSubpath();
  back.AddRectangle(w * 0.1, h * 0.3, w * 0.72, h * 0.5);
  gc.SetPen(pen(gc, kInk, s));
  gc.SetBrush(gc.CreateBrush(wxBrush(kInkLight)));
  gc.DrawPath(back);
  wxGraphicsPath front = gc.CreatePath();
  front.MoveToPoint(w * 0.22, h * 0.44);
  front.AddLineToPoint(w * 0.94, h * 0.44);
  front.AddLineToPoint(w * 0.82, h * 0.8);
  front.AddLineToPoint(w * 0.1, h * 0.8);
  front.CloseSubpath();
  gc.SetBrush(gc.CreateBrush(wxBrush(kOrange)));
  gc.DrawPath(front);
}

void paint_refresh(wxGraphicsContext& gc, double w, double h) {
  const double cx = w / 2, cy = h / 2, r = w * 0.32, s = w * 0.1;
  gc.SetPen(pen(gc, kInk, s));
  wxGraphicsPath arc = gc.CreatePath();
  // The arc leaves a gap of 0.3π between its ends, where the head goes.
  arc.AddArc(cx, cy, r, -kPi * 0.35, kPi * 1.35, true);
  gc.StrokePath(arc);
  // Arrow head at the end of the arc, pointing along it.
  double a = kPi * 1.35;
  double ex = cx + r * std::cos(a), ey = cy + r * std::sin(a);
  // Derivative of (cos a, sin a): the way the arc moves as its angle grows. The tip is 1.6 s ahead
  // of the arc's end, and the base corners 1.3 s to each side and 0.6 s behind.
  double tx = -std::sin(a), ty = std::cos(a);  // direction of travel
  wxGraphicsPath head = gc.CreatePath();
  head.MoveToPoint(ex + tx * s * 1.6, ey + ty * s * 1.6);
  head.AddLineToPoint(ex - ty * s * 1.3 - tx * s * 0.6, ey + tx * s * 1.3 - ty * s * 0.6);
  head.AddLineToPoint(ex + ty * s * 1.3 - tx * s * 0.6, ey - tx * s * 1.3 - ty * s * 0.6);
  head.CloseSubpath();
  gc.SetPen(pen(gc, kOrange, s * 0.3));
  gc.SetBrush(gc.CreateBrush(wxBrush(kOrange)));
  gc.DrawPath(head);
}

void paint_search(wxGraphicsContext& gc, double w, double h) {
  const double cx = w * 0.42, cy = h * 0.42, r = w * 0.25;
  // The handle is stroked before the lens is filled, so the lens hides the handle's inner end.
  stroke_line(gc, cx + r * 0.75, cy + r * 0.75, w * 0.86, h * 0.86, kOrange, w * 0.13);
  fill_circle(gc, cx, cy, r, wxColour(220, 232, 244));
  gc.SetPen(pen(gc, kInk, w * 0.075));
  gc.SetBrush(*wxTRANSPARENT_BRUSH);
  gc.DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);
}

void paint_tick(wxGraphicsContext& gc, double w, double h) {
  fill_circle(gc, w / 2, h / 2, w * 0.46, kGreen);
  gc.SetPen(pen(gc, kPaper, w * 0.11));
  wxGraphicsPath p = gc.CreatePath();
  p.MoveToPoint(w * 0.27, h * 0.52);
  p.AddLineToPoint(w * 0.44, h * 0.68);
  p.AddLineToPoint(w * 0.74, h * 0.34);
  gc.StrokePath(p);
}

void paint_cross(wxGraphicsContext& gc, double w, double h) {
  fill_circle(gc, w / 2, h / 2, w * 0.46, kRed);
  stroke_line(gc, w * 0.32, h * 0.32, w * 0.68, h * 0.68, kPaper, w * 0.11);
  stroke_line(gc, w * 0.68, h * 0.32, w * 0.32, h * 0.68, kPaper, w * 0.11);
}

void paint_file_export(wxGraphicsContext& gc, double w, double h) {
  draw_document(gc, w * 0.12, h * 0.08, w * 0.5, h * 0.8, w * 0.04);
  draw_arrow(gc, w * 0.45, h * 0.62, w * 0.8, h * 0.62, kOrange, w * 0.07);
}

void paint_file_import(wxGraphicsContext& gc, double w, double h) {
  draw_document(gc, w * 0.38, h * 0.08, w * 0.5, h * 0.8, w * 0.04);
  draw_arrow(gc, w * 0.08, h * 0.62, w * 0.48, h * 0.62, kOrange, w * 0.07);
}

void paint_filter(wxGraphicsContext& gc, double w, double h) {
  wxGraphicsPath p = gc.CreatePath();
  p.MoveToPoint(w * 0.1, h * 0.14);
  p.AddLineToPoint(w * 0.9, h * 0.14);
  p.AddLineToPoint(w * 0.58, h * 0.52);
  p.AddLineToPoint(w * 0.58, h * 0.84);
  p.AddLineToPoint(w * 0.42, h * 0.92);
  p.AddLineToPoint(w * 0.42, h * 0.52);
  p.CloseSubpath();
  gc.SetPen(pen(gc, kInk, w * 0.05));
  gc.SetBrush(gc.CreateBrush(wxBrush(kOrange)));
  gc.DrawPath(p);
}

void paint_widget(wxGraphicsContext& gc, double w, double h, const wxString& label, int sockets) {
  const double bx = w * 0.06, by = h * 0.12, bw = w * 0.86, bh = h * 0.72;
  draw_box_device(gc, bx, by, bw, bh, label, kSteel);
  const double r = std::min(bw, bh) * 0.16;
  for (int i = 0; i < sockets; ++i) {
    // One socket is centred; otherwise sockets sit at 30 and 70 percent of the body width for i =
    // 0 and 1.
    double cx = bx + bw * (sockets == 1 ? 0.5 : 0.3 + 0.4 * i);
    draw_xlr(gc, cx, by + bh * 0.66, r);
  }
  // USB socket on the side.
  fill_rounded(gc, bx + bw - w * 0.015, by + bh * 0.55, w * 0.05, bh * 0.12, 3, wxColour(190, 194, 200));
}

void paint_enttec_pro_mk2(wxGraphicsContext& gc, double w, double h) { paint_widget(gc, w, h, "DMX USB PRO Mk2", 2); }
void paint_enttec_pro(wxGraphicsContext& gc, double w, double h) { paint_widget(gc, w, h, "DMX USB PRO", 1); }

void paint_vantrel(wxGraphicsContext& gc, double w, double h) {
  const double bx = w * 0.1, by = h * 0.08, bw = w * 0.8, bh = h * 0.84;
  draw_box_device(gc, bx, by, bw, bh, "Vantrel", kInk);
  fill_rounded(gc, bx + bw * 0.12, by + bh * 0.42, bw * 0.76, bh * 0.2, 6, wxColour(24, 60, 44));
  set_fitting_font(gc, "RDM  DMX", bw * 0.6, bh * 0.1, wxColour(120, 240, 160), false);
  draw_text_centred(gc, "RDM  DMX", bx + bw / 2, by + bh * 0.52);
  // Three indicator dots at 30, 50 and 70 percent of the body width; the middle one is orange.
  for (int i = 0; i < 3; ++i) fill_circle(gc, bx + bw * (0.3 + 0.2 * i), by + bh * 0.8, bw * 0.06, i == 1 ? kOrange : kSteelLight);
}

void paint_dali_gateway(wxGraphicsContext& gc, double w, double h) {
  const double bx = w * 0.12, by = h * 0.1, bw = w * 0.76, bh = h * 0.8;
  draw_box_device(gc, bx, by, bw, bh, "DALI Gateway", wxColour(232, 234, 238));
  for (int row = 0; row < 2; ++row) {
    double y = row == 0 ? by + bh * 0.5 : by + bh * 0.8;
    for (int i = 0; i < 6; ++i) {
      // Six terminals per row, spaced 13.6 percent of the body width apart, from 16 to 84 percent.
      double cx = bx + bw * (0.16 + 0.136 * i);
      fill_rounded(gc, cx - bw * 0.05, y - bh * 0.06, bw * 0.1, bh * 0.12, 4, kSteel);
      fill_circle(gc, cx, y, bw * 0.025, wxColour(200, 204, 210));
    }
  }
  fill_circle(gc, bx + bw * 0.86, by + bh * 0.65, bw * 0.02, kGreen);
}

void paint_vantrel_modes(wxGraphicsContext& gc, double w, double h) {
  gc.SetPen(wxNullPen);
  gc.SetBrush(gc.CreateBrush(wxBrush(kPaper)));
  gc.DrawRectangle(0, 0, w, h);
  set_fitting_font(gc, "Vantrel modes", w * 0.8, h * 0.07, kInk);
  draw_text_centred(gc, "Vantrel modes", w / 2, h * 0.08);
  const wxString labels[] = {"1  RDM / DMX", "2  Boot loader", "3  UART", "4  Menu"};
  for (int i = 0; i < 4; ++i) {
    double y = h * (0.18 + 0.2 * i);
    // Rows alternate between two background colours by index parity; each row is 15 percent tall
    // on a 20 percent pitch.
    fill_rounded(gc, w * 0.08, y, w * 0.84, h * 0.15, 10, i % 2 ? wxColour(236, 238, 242) : wxColour(253, 236, 220));
    fill_rounded(gc, w * 0.08, y, w * 0.05, h * 0.15, 4, kOrange);
    set_fitting_font(gc, labels[i], w * 0.66, h * 0.07, kInk, false);
    double tw = 0, th = 0;
    gc.GetTextExtent(labels[i], &tw, &th);
    gc.DrawText(labels[i], w * 0.18, y + h * 0.075 - th / 2);
  }
}

struct PictureEntry {
  PictureInfo info;
  Painter paint;
};

// Built once on first call. Its order is the order all_pictures reports, and each painter is
// called with the native size listed here unless a caller asks for another size.
const std::vector<PictureEntry>& entries() {
  static const std::vector<PictureEntry> e = {
      {{"ombrix_icon", 48, 48}, paint_icon},
      {{"splash_screen_new", 2835, 525}, paint_splash_wide},
      {{"splash_screen", 640, 354}, paint_splash_small},
      {{"file_open_icon", 512, 512}, paint_file_open},
      {{"refresh_icon", 512, 512}, paint_refresh},
      {{"search_icon", 512, 512}, paint_search},
      {{"tick_icon", 512, 512}, paint_tick},
      {{"cross_icon", 512, 512}, paint_cross},
      {{"file_export_icon", 512, 512}, paint_file_export},
      {{"file_import_icon", 512, 512}, paint_file_import},
      {{"filter_icon", 512, 512}, paint_filter},
      {{"enttec_pro_mk2", 603, 414}, paint_enttec_pro_mk2},
      {{"enttec_pro", 500, 500}, paint_enttec_pro},
      {{"vantrel_gen_4", 380, 380}, paint_vantrel},
      {{"dali_gateway", 551, 453}, paint_dali_gateway},
      {{"vantrel_modes", 411, 450}, paint_vantrel_modes},
  };
  return e;
}

// Linear search by exact name; an unknown name throws std::out_of_range instead of returning a
// blank picture.
const PictureEntry& find(std::string_view name) {
  for (const auto& e : entries())
    if (e.info.name == name) return e;
  throw std::out_of_range("unknown picture " + std::string(name));
}

wxImage render(const PictureEntry& e, int width, int height) {
  wxImage img(width, height);
  img.InitAlpha();
  // Alpha starts at zero, so every pixel a painter leaves untouched is fully transparent.
  std::fill_n(img.GetAlpha(), static_cast<size_t>(width) * height, 0);
  {
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(img));
    // Without a graphics context the picture comes back blank and transparent rather than failing.
    if (!gc) return img;
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    // The context must be destroyed before the image is returned; the inner block scope ensures
    // that.
    e.paint(*gc, width, height);
  }  // the context writes back into the image when it goes
  return img;
}

wxImage render(const PictureEntry& e) { return render(e, e.info.width, e.info.height); }

}  // namespace

const std::vector<PictureInfo>& all_pictures() {
  // Copied once from the entry table on first call, keeping the table's order.
  static const std::vector<PictureInfo> infos = [] {
    std::vector<PictureInfo> v;
    for (const auto& e : entries()) v.push_back(e.info);
    return v;
  }();
  return infos;
}

wxSize picture_size(std::string_view name) {
  const auto& e = find(name);
  return {e.info.width, e.info.height};
}

const wxImage& picture_image(std::string_view name) {
  static std::mutex m;
  // The std::less<> comparator lets lookups use the string_view directly without building a
  // std::string key first.
  static std::map<std::string, wxImage, std::less<>> cache;
  // The lookup runs before the lock, so an unknown name throws without touching the cache.
  const auto& e = find(name);
  std::lock_guard lk(m);
  auto it = cache.find(name);
  // Rendering happens under the lock, so two threads asking for the same new picture render it
  // only once. Map nodes never move and nothing is erased, so the returned reference stays valid.
  if (it == cache.end()) it = cache.emplace(std::string(name), render(e)).first;
  return it->second;
}

wxImage picture_image_uncached(std::string_view name) { return render(find(name)); }

wxBitmap picture_bitmap(std::string_view name) { return wxBitmap(picture_image(name)); }

// Painted at the size it is shown: a 24-pixel icon never holds a
// megabyte-sized full rendering in the cache, and lines come out sharper
// than from a scaled-down picture.
wxBitmap get_scaled_bitmap(std::string_view name, const wxSize& size) {
  // A zero or negative dimension falls back to the cached native-size picture.
  if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return wxBitmap(picture_image(name));
  // Painted fresh at the requested size and not cached.
  return wxBitmap(render(find(name), size.GetWidth(), size.GetHeight()));
}

wxIcon app_icon() {
  wxIcon icon;
  // Goes through the cache, so later calls reuse the same rendering.
  icon.CopyFromBitmap(picture_bitmap("ombrix_icon"));
  return icon;
}

}  // namespace ombrix
