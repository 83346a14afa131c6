#pragma once

// Shared geometry, palette and helpers of the avatar part drawings.
//
// Every part is drawn on one square canvas of 1000 x 1000 units (origin top left). The renderer
// puts the canvas point (465, 490) on the centre of the avatar and shows only x 80...850 and
// y 105...875 of it, so the head is built around that point and everything stays in that window.

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace avatargen {

constexpr double centreX = 465;
constexpr double faceCentreY = 490; // the canvas point on the avatar's centre
constexpr double zoom = 1.12;
constexpr double chestLift = 16; // clothes sit this much higher than the body outline below
constexpr double eyeY = 482;
constexpr double leftEyeX = 400; // the eye on the viewer's left
constexpr double rightEyeX = 530;
constexpr double browY = 424;
constexpr double noseY = 540;
constexpr double mouthY = 598; // the line where the lips meet
constexpr double skullY = 440; // centre of the skull ellipse
constexpr double skullRadiusX = 158;
constexpr double skullRadiusY = 182;
constexpr double lineWidth = 9; // the one weight of every feature line

// Feature ink: a warm near-black that reads on every skin tone.
QColor ink();
// Transparent shading over skin (works on every tone): strength 0...1.
QColor skinShade(double strength);

// Colour helpers.
QColor mix(const QColor& a, const QColor& b, double t);
QColor darker(const QColor& colour, double amount); // towards black by amount 0...1
QColor lighter(const QColor& colour, double amount); // towards white by amount 0...1

// The palettes shared by several layers.
const std::vector<QColor>& skinTones();
const std::vector<QColor>& hairColours();

// The outline of the head (skull and jaw) of face shape 0...3: oval, round, square, heart.
QPainterPath facePath(int shape);
// The region of the face that never hides behind hair or beard edges: slightly narrower than the
// narrowest jaw, so hair at the sides overlaps every face shape a little.
QPainterPath innerFace();
// Mirrors a path drawn for the viewer's left half onto the right half of the face.
QPainterPath mirrored(const QPainterPath& path);
QPainterPath ellipse(double x, double y, double radiusX, double radiusY);
QPainterPath circle(double x, double y, double radius);
// A path stroked into an outline shape (for unions with fills).
QPainterPath stroked(const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::RoundCap);

// Pens and fills with the shared line weight.
QPen inkPen(double width = lineWidth, const QColor& colour = ink());
void fillPath(QPainter& painter, const QPainterPath& path, const QColor& colour);
void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen);

// The layers: each draws part `number` onto a painter already scaled to the 1000-unit canvas.
void drawFace(QPainter& painter, int number);
void drawNose(QPainter& painter, int number);
void drawMouth(QPainter& painter, int number);
void drawEyes(QPainter& painter, int number);
void drawEyebrows(QPainter& painter, int number);
void drawGlasses(QPainter& painter, int number);
void drawHair(QPainter& painter, int number);
void drawAccessories(QPainter& painter, int number);
void drawDetails(QPainter& painter, int number);
void drawBeard(QPainter& painter, int number);

} // namespace avatargen
