/*
 * Draws the frames of the owl clip and of a plain test clip. For a frame number, poseFor picks the
 * animation segment that covers it and fills a Pose from the segment's local time, and frames
 * outside every segment keep the neutral pose. drawCompanionFrame then paints the scene in a fixed
 * 160 by 121 layout in this order: background, shadow, body and feet, then head and wings shifted
 * down by the pose's bob, then the overlays (sigh cloud, question marks, sleepy letters, thought
 * bubbles). The easing helpers ramp and pulse turn frame time into 0..1 weights that the segments
 * combine. drawFixtureFrame is separate and writes the frame number as black and white bars.
 */
#include "companion.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Drawn at twice the size and scaled down: thin lines and small shapes come out smoother.
constexpr int superSample = 2;

namespace colour {
const QColor outline(0x5e, 0x3a, 0x22);
const QColor feathers(0xc0, 0x82, 0x4e);
const QColor wing(0xa0, 0x66, 0x3a);
const QColor belly(0xf3, 0xde, 0xb9);
const QColor bellyMark(0xdc, 0xbb, 0x8c);
const QColor face(0xf8, 0xeb, 0xd2);
const QColor iris(0x4a, 0x2c, 0x1c);
const QColor beak(0xf4, 0xa3, 0x3a);
const QColor beakShade(0xd9, 0x82, 0x1e);
const QColor cap(0x2e, 0x32, 0x40);
const QColor tassel(0xf5, 0xc5, 0x42);
const QColor chalk(0xee, 0xf2, 0xe6);
} // namespace colour

// Everything that moves: the neutral pose is the portrait.
struct Pose
{
    // Below 0.06 drawEye draws a closed lid, and above 1 the lid is skipped.
    double eyeOpen = 1; // 0 closed .. 1 open, a little more when startled
    double lookX = 0; // pupils, -1 .. 1
    double lookY = 0;
    // Shifts the face disks, eyes and brows by 5 pixels per unit, and the beak by 5.5.
    double faceTurn = 0; // features shifted as the head turns, -1 .. 1
    double headTilt = 0; // degrees, clockwise
    // Negative values lift the owl, as in a shrug. drawBody uses only part of this and drawFeet
    // ignores it.
    double bob = 0; // body and head moved down by this many pixels
    // A wing angle of 0 hangs straight down. 128 points up at the clock and 182 reaches over the
    // head.
    double leftWing = 12; // degrees from hanging down, outwards positive
    double rightWing = 12;
    double leftWingStretch = 1;
    double rightWingStretch = 1;
    double browLiftLeft = 0; // -1 lowered .. 1 raised
    double browLiftRight = 0;
    double browWorry = 0; // inner ends raised
    double beakOpen = 0; // 0 .. 1 (a yawn)
    double tasselSwing = 0; // degrees
    // Each progress field below runs from 0 at its first frame to 1 at its last.
    double sweat = -1; // progress of a sliding drop, < 0 none
    double puff = -1; // progress of a sigh's cloud, < 0 none
    double bellBubble = 0; // 0 .. 1 shown
    double bellSwing = 0;
    double homeBubble = 0;
    // Starts are staggered, and progress is not capped at 1; questionsFade hides them later.
    double questions[3] = { -1, -1, -1 }; // progress of each question mark, < 0 none
    double questionsFade = 1;
    double zzz = -1; // progress of the sleepy letters, < 0 none
    double startle = 0;
};

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Smoothstep on the clamped input, so the slope is zero at both ends. For example, 0.25 gives
// 0.15625 and 0.5 gives 0.5.
double smooth(double v)
{
    v = clamp01(v);
    return v * v * (3 - 2 * v);
}

// 0 before a, rising to 1 at b.
double ramp(double t, double a, double b)
{
    // a must differ from b. For example, ramp(5, 0, 10) is smooth(0.5), which is 0.5, and any t at
    // or past b gives 1.
    return smooth((t - a) / (b - a));
}

// Rises from a to b, holds, falls from c to d.
double pulse(double t, double a, double b, double c, double d)
{
    // For example, pulse(30, 0, 7, 26, 33) is 1 × (1 − smooth(4/7)), which is about 1 − 0.61, so
    // about 0.39. Between b and c the result is exactly 1.
    return ramp(t, a, b) * (1 - ramp(t, c, d));
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

// t must be 0..6 to stay inside the seven-entry table; poseFor passes number − 15 for frames 15 to
// 21.
void blink(Pose &p, int t)
{
    static const double open[] = { 1, 0.55, 0.1, 0, 0.12, 0.6, 1 };
    p.eyeOpen = open[t];
    p.tasselSwing = 4 * std::sin(t * 0.9);
}

// Where is that bell? A look to the left, then up at the clock with a wing pointing at it.
void lookForBell(Pose &p, int t)
{
    // The three ramps sum to 0, then −1 (left) for t 3..6, +1 (right, towards the clock) for t
    // 10..14, and back to 0 from t 18.
    p.lookX = -ramp(t, 0, 3) + 2 * ramp(t, 6, 10) - ramp(t, 14, 18);
    // Negative y is up, so the eyes lift towards the clock while they look right.
    p.lookY = -0.7 * pulse(t, 8, 11, 14, 18);
    p.faceTurn = 0.8 * p.lookX;
    p.headTilt = 6 * p.lookX;
    p.leftWing = 12 + 30 * pulse(t, 1, 4, 6, 9);
    const double point = pulse(t, 7, 11, 14, 18);
    p.rightWing = lerp(12, 128, point);
    p.rightWingStretch = lerp(1, 1.15, point);
    p.browLiftLeft = p.browLiftRight = 0.7 * pulse(t, 1, 4, 15, 18);
    p.bellBubble = pulse(t, 5, 8, 16, 19);
    // Swings all the time, but it shows only while bellBubble is above zero.
    p.bellSwing = 22 * std::sin(t * 1.3);
    p.tasselSwing = -10 * p.lookX;
}

// Who has it easy? A shrug with a worried look, a drop of sweat, then a long sigh.
void shrug(Pose &p, int t)
{
    // The shrug weight rises over t 0..7, holds until 26 and falls by 33. It drives the wings up
    // to 110 degrees and lifts the body by 3 pixels.
    const double s = pulse(t, 0, 7, 26, 33);
    p.leftWing = p.rightWing = 12 + 98 * s;
    p.leftWingStretch = p.rightWingStretch = 1 + 0.1 * s;
    p.bob = -3 * s;
    // The sway is non-zero only while the shrug is fully held, so the head rocks only at the top
    // of the shrug.
    const double sway = t > 7 && t < 30 ? std::sin((t - 7) * 0.32) : 0;
    p.headTilt = 9 * s + 4 * sway * s;
    p.tasselSwing = -6 * sway * s;
    p.browWorry = pulse(t, 2, 7, 38, 45);
    p.eyeOpen = 1 - 0.3 * pulse(t, 3, 8, 26, 30);
    // For example, the drop is at 0 at t 10, at 0.5 at t 19 and at 1 at t 28.
    p.sweat = t >= 10 && t <= 28 ? (t - 10) / 18.0 : -1;

    // The sigh comes after the shrug and builds on its values. It lowers the body, drops the wings
    // by 8 degrees and nearly shuts the eyes, but never opens them wider than the shrug left them.
    const double sigh = pulse(t, 29, 33, 37, 44);
    p.eyeOpen = std::min(p.eyeOpen, 1 - 0.95 * pulse(t, 29, 32, 38, 43));
    p.bob += 2.5 * sigh;
    p.leftWing -= 8 * sigh;
    p.rightWing -= 8 * sigh;
    p.beakOpen = 0.35 * pulse(t, 30, 32, 36, 39);
    // The cloud's progress spans t 31..46 (0..1 over 15 frames), which is also the end of this
    // 51-frame segment.
    p.puff = t >= 31 && t <= 46 ? (t - 31) / 15.0 : -1;
}

// Hard questions: a scratch of the head, a look upwards, question marks popping up.
void ponder(Pose &p, int t)
{
    // The raised wing holds from t 5 to 30. While held, the scratch wobbles it by up to ±8 degrees
    // and shakes the tassel.
    const double w = pulse(t, 0, 5, 30, 36);
    const double scratch = t > 5 && t < 30 ? std::sin(t * 1.9) : 0;
    p.rightWing = lerp(12, 182, w) + 8 * scratch * w;
    p.rightWingStretch = lerp(1, 1.3, w);
    p.headTilt = 10 * w;
    const double gaze = pulse(t, 2, 6, 30, 35);
    p.lookX = -0.7 * gaze;
    p.lookY = -0.8 * gaze;
    p.faceTurn = -0.3 * gaze;
    p.browLiftLeft = 0.9 * gaze;
    p.browLiftRight = -0.6 * gaze;
    p.eyeOpen = 1 - 0.15 * gaze;
    p.beakOpen = 0.12 * gaze;
    p.tasselSwing = 3 * scratch * w;
    // The marks start at t 7, 13 and 19. At the segment's last frame (t 40) the first has progress
    // 1.375, which drawQuestions treats as fully popped.
    for (int i = 0; i < 3; ++i) {
        const double start = 7 + 6 * i;
        p.questions[i] = t >= start ? (t - start) / 24.0 : -1;
    }
    // All the marks fade out together between t 28 and 33, whatever their own progress.
    p.questionsFade = 1 - ramp(t, 28, 33);
}

// Tired: drooping lids, a big yawn with a stretch, a doze with a dream of home, a jolt.
void tired(Pose &p, int t)
{
    // Droop is the base for the whole segment. The yawn, doze and startle below are layered on it
    // in order, so each step reads the eye and tilt values left by the one before.
    const double droop = pulse(t, 0, 7, 30, 33);
    p.eyeOpen = 1 - 0.6 * droop;
    p.bob = 2.5 * droop;
    p.headTilt = -8 * droop;
    p.leftWing = p.rightWing = 12 - 8 * droop;
    p.browWorry = 0.8 * droop;

    const double yawn = pulse(t, 8, 12, 15, 19);
    p.beakOpen = yawn;
    // Multiplying keeps the droop. At the peak of the yawn the eyes fall to 5% of their drooped
    // opening.
    p.eyeOpen *= 1 - 0.95 * yawn;
    p.leftWing += 55 * yawn;
    p.rightWing += 55 * yawn;
    p.bob -= 2 * yawn;
    p.headTilt -= 4 * yawn;

    const double doze = pulse(t, 17, 20, 29, 31);
    // 0.05 is under drawEye's 0.06 threshold, so at full doze the eyes are drawn as closed curves.
    p.eyeOpen = lerp(p.eyeOpen, 0.05, doze);
    p.headTilt -= 4 * doze * std::sin((t - 17) * 0.55);
    p.zzz = t >= 18 && t <= 31 ? (t - 18) / 13.0 : -1;
    p.homeBubble = pulse(t, 14, 17, 28, 31);

    p.startle = pulse(t, 30, 31, 33, 37);
    // Lerping towards 1.15 pushes eyeOpen above 1. drawEye then draws no lid, and the startle
    // factor enlarges the eye.
    p.eyeOpen = lerp(p.eyeOpen, 1.15, p.startle);
    p.browLiftLeft = p.browLiftRight = p.startle;
    p.bob -= 2 * p.startle;
    p.tasselSwing = 12 * p.startle * std::sin(t * 2.0) - 5 * droop;
}

// Frame numbers count from 1. For example, frame 50 runs lookForBell at t 2, and frame 1 or 120
// returns the default Pose unchanged.
Pose poseFor(int number)
{
    Pose p;
    if (number >= 15 && number <= 21)
        blink(p, number - 15);
    else if (number >= 48 && number <= 68)
        lookForBell(p, number - 48);
    else if (number >= 69 && number <= 119)
        shrug(p, number - 69);
    else if (number >= 123 && number <= 163)
        ponder(p, number - 123);
    else if (number >= 164 && number <= 204)
        tired(p, number - 164);
    return p;
}

QFont drawingFont(double pixelSize, bool bold = true)
{
    QFont font;
    font.setFamilies({ QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans") });
    // The size is rounded to whole pixels and never drops below 1, since setPixelSize needs a
    // positive value.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setBold(bold);
    return font;
}

// Coordinates are in the 160 by 121 frame layout. The wall covers y 0..104 and the desk covers
// 102..121, so together they paint every pixel of the uninitialised image.
void drawBackground(QPainter &g)
{
    QLinearGradient wall(0, 0, 0, 104);
    wall.setColorAt(0, QColor(0xcf, 0xe8, 0xf5));
    wall.setColorAt(1, QColor(0xf6, 0xf1, 0xe2));
    g.fillRect(QRectF(0, 0, 160, 104), wall);

    // A soft light behind the owl.
    QRadialGradient glow(80, 58, 62);
    glow.setColorAt(0, QColor(255, 255, 255, 150));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    g.fillRect(QRectF(0, 0, 160, 104), glow);

    // Chalkboard.
    g.setPen(QPen(QColor(0x9a, 0x66, 0x3a), 2.2));
    g.setBrush(QColor(0x2f, 0x5e, 0x4b));
    g.drawRoundedRect(QRectF(6, 10, 38, 34), 2, 2);
    g.setPen(colour::chalk);
    g.setFont(drawingFont(8));
    g.drawText(QRectF(6, 13, 38, 12), Qt::AlignCenter, QStringLiteral("2+2=4"));
    g.setPen(QPen(QColor(0xee, 0xf2, 0xe6, 190), 0.9));
    QPainterPath squiggle(QPointF(12, 31));
    for (int i = 0; i < 6; ++i)
        squiggle.quadTo(QPointF(14 + 4 * i, i % 2 ? 34 : 28), QPointF(16 + 4 * i, 31));
    g.setBrush(Qt::NoBrush);
    g.drawPath(squiggle);
    g.setPen(QPen(QColor(0xf5, 0xd0, 0x60), 1));
    g.drawText(QRectF(30, 32, 12, 10), Qt::AlignCenter, QStringLiteral("★"));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x9a, 0x66, 0x3a));
    g.drawRect(QRectF(4, 44, 42, 2.5));

    // Wall clock, nearly time for the bell.
    const QPointF c(142, 17);
    g.setPen(QPen(QColor(0x3c, 0x4d, 0x5f), 2));
    g.setBrush(Qt::white);
    g.drawEllipse(c, 11, 11);
    g.setPen(QPen(QColor(0x3c, 0x4d, 0x5f), 1.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 12; ++i) {
        // Angles run clockwise from twelve o'clock, so the point is (sin a, −cos a) in screen
        // coordinates where y grows downwards.
        const double a = i * M_PI / 6;
        // Every third tick (12, 3, 6, 9) starts further in and is longer.
        const double inner = i % 3 ? 8.6 : 7.4;
        g.drawLine(c + QPointF(std::sin(a) * inner, -std::cos(a) * inner),
            c + QPointF(std::sin(a) * 9.3, -std::cos(a) * 9.3));
    }
    g.setPen(QPen(QColor(0x2a, 0x2a, 0x33), 1.8, Qt::SolidLine, Qt::RoundCap));
    // The hands are set to 2:55. The hour hand moves on past the 2 by 55/60 of an hour step.
    const double hour = (2 + 55 / 60.0) * M_PI / 6;
    g.drawLine(c, c + QPointF(std::sin(hour) * 5, -std::cos(hour) * 5));
    g.setPen(QPen(QColor(0x2a, 0x2a, 0x33), 1.2, Qt::SolidLine, Qt::RoundCap));
    const double minute = 55 * M_PI / 30;
    g.drawLine(c, c + QPointF(std::sin(minute) * 8, -std::cos(minute) * 8));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xe0, 0x4f, 0x3f));
    g.drawEllipse(c, 1.4, 1.4);

    // Desk.
    QLinearGradient desk(0, 102, 0, 121);
    desk.setColorAt(0, QColor(0xcf, 0x93, 0x58));
    desk.setColorAt(1, QColor(0xa4, 0x69, 0x38));
    g.fillRect(QRectF(0, 102, 160, 19), desk);
    g.fillRect(QRectF(0, 102, 160, 1.5), QColor(0xe6, 0xb0, 0x72));
    g.fillRect(QRectF(0, 107, 160, 0.8), QColor(0x93, 0x5c, 0x30, 120));

    // Pencil cup.
    const QColor pencils[]
        = { QColor(0xf2, 0xc0, 0x30), QColor(0xe0, 0x55, 0x4a), QColor(0x4a, 0x8f, 0xd8) };
    for (int i = 0; i < 3; ++i) {
        const double x = 15 + 4 * i;
        // The middle pencil stands 4 pixels taller than the other two.
        const double top = 80 + (i == 1 ? -4 : 0);
        g.setBrush(pencils[i]);
        g.drawRect(QRectF(x, top + 3, 3, 16));
        g.setBrush(QColor(0xf1, 0xd2, 0xa6));
        g.drawPolygon(
            QPolygonF({ QPointF(x, top + 3), QPointF(x + 1.5, top), QPointF(x + 3, top + 3) }));
    }
    g.setBrush(QColor(0x5f, 0xae, 0x6e));
    g.drawRoundedRect(QRectF(12, 89, 16, 14), 2, 2);
    g.setBrush(QColor(0x4d, 0x95, 0x5b));
    g.drawRect(QRectF(12, 89, 16, 2));

    // Books and an apple.
    g.setBrush(QColor(0xd9, 0x54, 0x4f));
    g.drawRoundedRect(QRectF(117, 94, 36, 9), 1.5, 1.5);
    g.setBrush(QColor(0xfb, 0xf3, 0xe0));
    g.drawRect(QRectF(119, 96, 32, 5));
    g.setBrush(QColor(0x4a, 0x7f, 0xc1));
    g.drawRoundedRect(QRectF(120, 87, 31, 7.5), 1.5, 1.5);
    g.setBrush(QColor(0xfb, 0xf3, 0xe0));
    g.drawRect(QRectF(122, 89, 27, 3.5));
    g.setBrush(QColor(0xe2, 0x3e, 0x3a));
    g.drawEllipse(QPointF(134, 82), 5.2, 5);
    g.setBrush(QColor(255, 255, 255, 110));
    g.drawEllipse(QPointF(132.3, 80.5), 1.4, 1.1);
    g.setPen(QPen(QColor(0x6b, 0x44, 0x22), 1));
    g.drawLine(QPointF(134, 77.5), QPointF(134.6, 75));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x5c, 0xb0, 0x4c));
    g.drawEllipse(QPointF(137, 75.8), 2.4, 1.2);
}

// A wing hanging from its shoulder, turned outwards by `angle` degrees.
void drawWing(QPainter &g, QPointF shoulder, double angle, double stretch, bool left)
{
    g.save();
    g.translate(shoulder);
    // The sign is mirrored for the right wing, so a positive angle turns either wing away from the
    // body.
    g.rotate(left ? angle : -angle);
    // The stretch is applied after the rotation, so it lengthens the wing along its own axis; the
    // unstretched wing runs 28 pixels from the shoulder.
    g.scale(1, stretch);
    QPainterPath wing(QPointF(-6, 0));
    wing.cubicTo(QPointF(-10, 11), QPointF(-6, 23), QPointF(0, 28));
    wing.cubicTo(QPointF(6, 23), QPointF(9, 11), QPointF(6, 0));
    wing.closeSubpath();
    g.setPen(QPen(colour::outline, 1.1));
    g.setBrush(colour::wing);
    g.drawPath(wing);
    g.setPen(QPen(QColor(0x7e, 0x4c, 0x28), 0.9, Qt::SolidLine, Qt::RoundCap));
    g.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const double y = 12 + 5 * i;
        // Qt arc angles are in sixteenths of a degree. 200 to 340 degrees is the lower part of
        // each ellipse, and each of the three feather marks is 2 pixels narrower than the one
        // above.
        g.drawArc(QRectF(-5 + i, y - 3, 10 - 2 * i, 5), 200 * 16, 140 * 16);
    }
    g.restore();
}

void drawEye(QPainter &g, QPointF centre, const Pose &p)
{
    const double r = 10.5;
    g.setPen(QPen(colour::outline, 1.2));
    const double open = p.eyeOpen;
    if (open < 0.06) {
        // Closed: a gentle curve.
        g.setBrush(colour::face);
        g.setPen(QPen(colour::outline, 1.6, Qt::SolidLine, Qt::RoundCap));
        QPainterPath lid(centre + QPointF(-6.5, 0));
        lid.quadTo(centre + QPointF(0, 4.5), centre + QPointF(6.5, 0));
        g.setBrush(Qt::NoBrush);
        g.drawPath(lid);
        return;
    }
    // The eye shrinks slightly as it closes, for example to 95% of r at half open. It never grows
    // from openness alone, and a full startle adds 12%.
    const double size = r * std::min(1.0, 0.9 + 0.1 * open) * (1 + 0.12 * p.startle);
    g.setBrush(Qt::white);
    g.drawEllipse(centre, size, size);

    QPainterPath ball;
    ball.addEllipse(centre, size - 0.6, size - 0.6);
    g.save();
    // The clip keeps the iris, highlights and lid inside the white of the eye.
    g.setClipPath(ball);
    const QPointF pupil = centre + QPointF(p.lookX * 4.2, p.lookY * 3.6 + 0.6);
    const double irisR = 6.2 * (1 - 0.15 * p.startle);
    g.setPen(Qt::NoPen);
    g.setBrush(colour::iris);
    g.drawEllipse(pupil, irisR, irisR);
    g.setBrush(QColor(0x17, 0x10, 0x14));
    g.drawEllipse(pupil, irisR * 0.58, irisR * 0.58);
    g.setBrush(Qt::white);
    g.drawEllipse(pupil + QPointF(-2.2, -2.3), 2.1, 2.1);
    g.drawEllipse(pupil + QPointF(2.2, 2.0), 0.9, 0.9);

    if (open < 1) {
        // The lid comes down from the top.
        const double edge = centre.y() - size + 2 * size * (1 - open);
        g.setBrush(colour::feathers);
        g.drawRect(QRectF(centre.x() - size - 1, centre.y() - size - 1, 2 * size + 2,
            edge - (centre.y() - size) + 1));
        g.setPen(QPen(colour::outline, 1.3, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(centre.x() - size, edge), QPointF(centre.x() + size, edge));
    }
    g.restore();
    g.setPen(QPen(colour::outline, 1.2));
    g.setBrush(Qt::NoBrush);
    // The outline is drawn again because the clipped lid and iris cover the inner half of the
    // first one.
    g.drawEllipse(centre, size, size);
}

void drawBrow(QPainter &g, QPointF centre, double lift, double worry, bool left)
{
    const double y = centre.y() - 14.5 - 3.2 * lift;
    const double inner = left ? 1 : -1; // direction towards the middle of the face
    // a is the outer end and b the inner one. Worry lowers the outer end and raises the inner end,
    // and a lift moves both up 3.2 pixels per unit.
    const QPointF a(centre.x() - 6 * inner, y + 1.6 * worry);
    const QPointF b(centre.x() + 6 * inner, y - 2.6 * worry);
    g.setPen(QPen(colour::outline, 2.3, Qt::SolidLine, Qt::RoundCap));
    QPainterPath brow(a);
    brow.quadTo((a + b) / 2 + QPointF(0, -1.6), b);
    g.setBrush(Qt::NoBrush);
    g.drawPath(brow);
}

void drawBeak(QPainter &g, QPointF tip, double open)
{
    g.setPen(QPen(colour::beakShade, 0.8));
    // When open, a dark mouth and a lower beak are drawn first, moved down by up to 7 pixels. The
    // upper beak is then drawn over the top of the mouth.
    if (open > 0.02) {
        const double gap = 7 * open;
        g.setBrush(QColor(0x8c, 0x2f, 0x36));
        g.drawEllipse(QPointF(tip.x(), tip.y() + gap / 2 - 1), 3.2 + 2 * open, 2 + gap / 2);
        g.setBrush(colour::beak);
        g.drawPolygon(QPolygonF(
            { tip + QPointF(-3.2, gap), tip + QPointF(3.2, gap), tip + QPointF(0, gap + 3) }));
    }
    // The tip is the lowest point of the upper beak, and the shape reaches 7 to 9 pixels above it.
    QPainterPath upper(tip + QPointF(-5, -7));
    upper.quadTo(tip + QPointF(0, -9), tip + QPointF(5, -7));
    upper.quadTo(tip + QPointF(2.5, -2), tip);
    upper.quadTo(tip + QPointF(-2.5, -2), tip + QPointF(-5, -7));
    g.setBrush(colour::beak);
    g.drawPath(upper);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(255, 255, 255, 90));
    g.drawEllipse(tip + QPointF(-1.6, -6.4), 1.5, 0.8);
}

void drawCap(QPainter &g, double swing)
{
    g.setPen(QPen(QColor(0x1b, 0x1e, 0x28), 1));
    g.setBrush(colour::cap);
    QPainterPath base(QPointF(66, 22));
    base.lineTo(94, 22);
    base.lineTo(94, 28);
    base.quadTo(80, 31, 66, 28);
    base.closeSubpath();
    g.drawPath(base);
    g.setBrush(QColor(0x3b, 0x40, 0x52));
    g.drawPolygon(
        QPolygonF({ QPointF(54, 20), QPointF(80, 12.5), QPointF(106, 20), QPointF(80, 27) }));
    // Tassel: a cord to the corner and down.
    g.setPen(QPen(colour::tassel, 1.2, Qt::SolidLine, Qt::RoundCap));
    // The tassel cord runs from the button at the centre of the board to its right corner, where
    // the hanging part turns by swing.
    g.drawLine(QPointF(80, 19.5), QPointF(101, 20.5));
    g.save();
    g.translate(101, 20.5);
    g.rotate(swing);
    g.drawLine(QPointF(0, 0), QPointF(0, 9));
    g.setPen(Qt::NoPen);
    g.setBrush(colour::tassel);
    g.drawPolygon(
        QPolygonF({ QPointF(-1.2, 8), QPointF(1.2, 8), QPointF(2, 14), QPointF(-2, 14) }));
    g.restore();
    g.setPen(Qt::NoPen);
    g.setBrush(colour::tassel);
    g.drawEllipse(QPointF(80, 19.5), 1.8, 1.3);
}

void drawHead(QPainter &g, const Pose &p)
{
    g.save();
    // The head turns about (80, 66), below the face, so a tilt swings the face and cap sideways.
    g.translate(80, 66);
    g.rotate(p.headTilt);
    g.translate(-80, -66);

    // Ear tufts behind the head.
    g.setPen(QPen(colour::outline, 1.2));
    g.setBrush(colour::feathers);
    g.drawPolygon(QPolygonF({ QPointF(52, 34), QPointF(47, 17), QPointF(64, 27) }));
    g.drawPolygon(QPolygonF({ QPointF(108, 34), QPointF(113, 17), QPointF(96, 27) }));

    g.drawEllipse(QPointF(80, 46), 31, 24);

    const double dx = 5 * p.faceTurn;
    g.setPen(Qt::NoPen);
    g.setBrush(colour::face);
    QPainterPath face;
    face.addEllipse(QPointF(67.5 + dx, 46), 14.5, 14);
    face.addEllipse(QPointF(92.5 + dx, 46), 14.5, 14);
    face.setFillRule(Qt::WindingFill);
    // Merging the two overlapping disks gives one face patch.
    g.drawPath(face.simplified());

    g.setBrush(QColor(0xf4, 0x8f, 0x8f, 110));
    g.drawEllipse(QPointF(57 + dx, 58), 4.5, 2.8);
    g.drawEllipse(QPointF(103 + dx, 58), 4.5, 2.8);

    const QPointF leftEye(68 + dx, 46), rightEye(92 + dx, 46);
    drawEye(g, leftEye, p);
    drawEye(g, rightEye, p);
    drawBrow(g, leftEye, p.browLiftLeft, p.browWorry, true);
    drawBrow(g, rightEye, p.browLiftRight, p.browWorry, false);
    // The beak moves 10% further than the eyes as the face turns.
    drawBeak(g, QPointF(80 + dx * 1.1, 62), p.beakOpen);

    // The cap is drawn inside the head's rotation, so the tilt is subtracted. This keeps the
    // tassel hanging from the screen's vertical, turned only by tasselSwing.
    drawCap(g, p.tasselSwing - p.headTilt);

    if (p.sweat >= 0) {
        // The alpha fades in over the first fifth and out over the last fifth of the slide. For
        // example, progress 0.1 gives 0.5.
        const double a = std::min(1.0, std::min(p.sweat * 5, (1 - p.sweat) * 5));
        const QPointF drop(109, 33 + 12 * p.sweat);
        QPainterPath tear(drop + QPointF(0, -4.5));
        tear.quadTo(drop + QPointF(3.2, 0), drop + QPointF(0, 2.6));
        tear.quadTo(drop + QPointF(-3.2, 0), drop + QPointF(0, -4.5));
        g.setPen(QPen(QColor(0x3a, 0x8f, 0xd0, int(255 * a)), 0.9));
        g.setBrush(QColor(0x9f, 0xd8, 0xf5, int(255 * a)));
        g.drawPath(tear);
    }
    g.restore();
}

void drawBody(QPainter &g, const Pose &p)
{
    g.setPen(QPen(colour::outline, 1.2));
    g.setBrush(colour::feathers);
    // The centre moves down by 0.6 × bob and the radius shrinks by the same amount, so the bottom
    // stays at y 104 on the desk while the top moves 1.2 × bob. The belly below keeps its bottom
    // at 101.5 in the same way.
    g.drawEllipse(QPointF(80, 80 + p.bob * 0.6), 27, 24 - p.bob * 0.6);
    g.setPen(Qt::NoPen);
    g.setBrush(colour::belly);
    g.drawEllipse(QPointF(80, 86 + p.bob * 0.5), 17.5, 15.5 - p.bob * 0.5);
    g.setPen(QPen(colour::bellyMark, 1, Qt::SolidLine, Qt::RoundCap));
    g.setBrush(Qt::NoBrush);
    for (int row = 0; row < 3; ++row) {
        // The rows hold 2, 3 and 2 marks, 8 pixels apart and centred on x 80.
        const int n = row == 1 ? 3 : 2;
        for (int i = 0; i < n; ++i) {
            const double x = 80 + (i - (n - 1) / 2.0) * 8;
            const double y = 79 + row * 6 + p.bob * 0.5;
            g.drawArc(QRectF(x - 2.5, y - 2, 5, 4), 200 * 16, 140 * 16);
        }
    }
}

void drawFeet(QPainter &g)
{
    g.setPen(QPen(colour::beakShade, 0.7));
    g.setBrush(colour::beak);
    // The feet do not follow bob. Each foot is three toes 3.2 pixels apart.
    for (const double x : { 70.0, 90.0 }) {
        for (int toe = -1; toe <= 1; ++toe)
            g.drawEllipse(QPointF(x + 3.2 * toe, 103.2), 2.2, 1.9);
    }
}

void drawThoughtBubble(QPainter &g, double shown)
{
    // The bubble fades in and grows from 60% to full size as shown goes from 0 to 1. Opacity is
    // set back to 1 at the end, so callers must set it again for their own contents.
    const double a = clamp01(shown);
    g.setOpacity(a);
    g.setPen(QPen(QColor(0x9b, 0xb3, 0xc4), 1));
    g.setBrush(Qt::white);
    g.drawEllipse(QPointF(49, 47), 1.8, 1.8);
    g.drawEllipse(QPointF(45, 42), 2.6, 2.6);
    QPainterPath cloud;
    const QPointF c(25, 25);
    const double s = 0.6 + 0.4 * a;
    for (int i = 0; i < 7; ++i) {
        const double ang = i * 2 * M_PI / 7;
        // Seven lobes on an ellipse around the centre, with a central ellipse added below, are
        // merged into a single cloud outline.
        cloud.addEllipse(c + QPointF(std::cos(ang) * 13 * s, std::sin(ang) * 10 * s), 7 * s, 7 * s);
    }
    cloud.addEllipse(c, 15 * s, 12 * s);
    cloud.setFillRule(Qt::WindingFill);
    g.drawPath(cloud.simplified());
    g.setOpacity(1);
}

void drawBell(QPainter &g, double shown, double swing)
{
    if (shown <= 0)
        return;
    drawThoughtBubble(g, shown);
    g.setOpacity(clamp01(shown));
    g.save();
    // The pivot is near the top of the bell, and the bell scales with the cloud.
    g.translate(24, 14);
    g.rotate(swing);
    g.scale(0.6 + 0.4 * shown, 0.6 + 0.4 * shown);
    QPainterPath bell(QPointF(-9, 16));
    bell.cubicTo(QPointF(-6, 12), QPointF(-8, 3), QPointF(0, 2));
    bell.cubicTo(QPointF(8, 3), QPointF(6, 12), QPointF(9, 16));
    bell.closeSubpath();
    QLinearGradient gold(-9, 0, 9, 0);
    gold.setColorAt(0, QColor(0xf7, 0xd1, 0x4c));
    gold.setColorAt(0.4, QColor(0xff, 0xee, 0x9a));
    gold.setColorAt(1, QColor(0xd8, 0xa2, 0x1e));
    g.setPen(QPen(QColor(0xa8, 0x76, 0x10), 1));
    g.setBrush(gold);
    g.drawPath(bell);
    g.drawEllipse(QPointF(0, 1), 1.8, 1.8);
    g.setBrush(QColor(0xa8, 0x76, 0x10));
    g.drawEllipse(QPointF(0, 17.2), 2.2, 2.2);
    g.restore();
    g.setPen(QColor(0x3a, 0x6f, 0xc8));
    g.setFont(drawingFont(11));
    g.drawText(QRectF(30, 18, 12, 14), Qt::AlignCenter, QStringLiteral("?"));
    g.setOpacity(1);
}

void drawHome(QPainter &g, double shown)
{
    if (shown <= 0)
        return;
    drawThoughtBubble(g, shown);
    g.setOpacity(clamp01(shown));
    g.save();
    g.translate(25, 26);
    g.scale(0.6 + 0.4 * shown, 0.6 + 0.4 * shown);
    g.setPen(QPen(QColor(0x7a, 0x4b, 0x2a), 0.8));
    g.setBrush(QColor(0xfb, 0xe7, 0xc2));
    g.drawRect(QRectF(-8, -3, 16, 12));
    g.setBrush(QColor(0xd9, 0x4c, 0x3d));
    g.drawPolygon(QPolygonF({ QPointF(-11, -2), QPointF(0, -12), QPointF(11, -2) }));
    g.setBrush(QColor(0x8a, 0x55, 0x2e));
    g.drawRect(QRectF(-5.5, 2, 4.5, 7));
    g.setBrush(QColor(0xff, 0xd9, 0x5a));
    g.drawRect(QRectF(1.5, 0, 4.5, 4));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xe5, 0x6b, 0x8a));
    QPainterPath heart(QPointF(8, -12));
    heart.cubicTo(QPointF(6, -15), QPointF(3, -13), QPointF(8, -9));
    heart.cubicTo(QPointF(13, -13), QPointF(10, -15), QPointF(8, -12));
    g.drawPath(heart);
    g.restore();
    g.setOpacity(1);
}

void drawQuestions(QPainter &g, const Pose &p)
{
    static const QPointF places[] = { QPointF(119, 42), QPointF(40, 60), QPointF(117, 15) };
    static const QColor colours[]
        = { QColor(0xe8, 0x55, 0x3d), QColor(0x3a, 0x7f, 0xd8), QColor(0x9b, 0x59, 0xc9) };
    for (int i = 0; i < 3; ++i) {
        const double q = p.questions[i];
        if (q < 0)
            continue;
        // The mark overshoots to 1.25 by progress 0.12 and settles to 1 by 0.2. For example, 0.06
        // gives 0.625 and 0.16 gives 1.125.
        const double pop = q < 0.12 ? q / 0.12 * 1.25
            : q < 0.2               ? 1.25 - (q - 0.12) / 0.08 * 0.25
                                    : 1;
        g.save();
        g.setOpacity(clamp01(p.questionsFade));
        // Each mark drifts up 6 pixels per unit of progress, and the middle one leans the other
        // way.
        g.translate(places[i] + QPointF(0, -6 * q));
        g.rotate(i == 1 ? -12 : 12);
        g.scale(pop, pop);
        g.setFont(drawingFont(15));
        g.setPen(QPen(Qt::white, 3));
        QPainterPath glyph;
        glyph.addText(QPointF(-4.5, 6), drawingFont(15), QStringLiteral("?"));
        g.setBrush(colours[i]);
        g.setPen(QPen(Qt::white, 1.2));
        g.drawPath(glyph);
        g.restore();
    }
}

void drawZzz(QPainter &g, double z)
{
    if (z < 0)
        return;
    for (int i = 0; i < 3; ++i) {
        // The letters are staggered by 0.3, and each shows only while its own t is strictly
        // between 0 and 1. For example, z of 0.5 gives t of 0.8, 0.5 and 0.2.
        const double t = z * 1.6 - i * 0.3;
        if (t <= 0 || t >= 1)
            continue;
        g.save();
        g.setOpacity(std::min(1.0, std::min(t * 4, (1 - t) * 3)));
        // Each letter rises 20 pixels and drifts 16 pixels right with a wobble, while its font
        // grows from 9 to 15 pixels.
        const QPointF at(104 + 16 * t + 3 * std::sin(t * 6), 34 - 20 * t);
        QPainterPath glyph;
        glyph.addText(at, drawingFont(9 + 6 * t), QStringLiteral("z"));
        g.setPen(QPen(Qt::white, 1.2));
        g.setBrush(QColor(0x3d, 0x4f, 0x9a));
        g.drawPath(glyph);
        g.restore();
    }
}

void drawPuff(QPainter &g, double puff)
{
    if (puff < 0)
        return;
    // The cloud appears within the first sixth of its progress and fades over the last 0.4, while
    // it drifts left and up from beside the beak and grows from 0.5 to 1.5 times its size.
    const double fade = std::min(1.0, std::min(puff * 6, (1 - puff) * 2.5));
    g.setOpacity(fade * 0.9);
    g.setPen(QPen(QColor(0xa9, 0xc0, 0xd0), 0.8));
    g.setBrush(Qt::white);
    const QPointF c(68 - 22 * puff, 66 - 6 * puff);
    const double s = 0.5 + puff;
    QPainterPath cloud;
    cloud.addEllipse(c, 4 * s, 3 * s);
    cloud.addEllipse(c + QPointF(-3.5 * s, 1 * s), 2.8 * s, 2.4 * s);
    cloud.addEllipse(c + QPointF(3.2 * s, 1 * s), 2.6 * s, 2.2 * s);
    cloud.setFillRule(Qt::WindingFill);
    g.drawPath(cloud.simplified());
    g.setOpacity(1);
}

} // namespace

QImage drawCompanionFrame(int number)
{
    const Pose p = poseFor(number);
    // The painter is scaled by superSample, so all drawing code uses frame coordinates on an image
    // twice as large.
    QImage big(companionFrameSize * superSample, QImage::Format_RGB32);
    QPainter g(&big);
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    g.scale(superSample, superSample);

    drawBackground(g);

    // Soft shadow on the desk.
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x6e, 0x40, 0x1c, 70));
    g.drawEllipse(QPointF(80, 104.5), 28, 3.2);

    drawBody(g, p);
    drawFeet(g);
    g.save();
    // Head and wings move by the full bob, while the body adjusts its own shape. Wings come after
    // the head so a raised wing covers it.
    g.translate(0, p.bob);
    drawHead(g, p);
    const double shoulderY = 70 + p.bob * 0.4;
    drawWing(g, QPointF(56, shoulderY), p.leftWing, p.leftWingStretch, true);
    drawWing(g, QPointF(104, shoulderY), p.rightWing, p.rightWingStretch, false);
    g.restore();

    drawPuff(g, p.puff);
    drawQuestions(g, p);
    drawZzz(g, p.zzz);
    drawBell(g, p.bellBubble, p.bellSwing);
    drawHome(g, p.homeBubble);
    // Painting must end before the image is scaled down.
    g.end();

    return big.scaled(companionFrameSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage drawFixtureFrame(int number, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // For a 160-pixel width each bar is 20 pixels. Pixels left over by the integer division stay
    // black.
    const int barWidth = size.width() / fixtureBits;
    image.fill(Qt::black);
    QPainter g(&image);
    for (int bit = 0; bit < fixtureBits; ++bit) {
        // Bar 0 is the most significant of the low eight bits. For example, 5 (00000101) lights
        // bars 5 and 7, and 256 shows all black.
        if (number & (1 << (fixtureBits - 1 - bit)))
            g.fillRect(bit * barWidth, 0, barWidth, size.height(), Qt::white);
    }
    return image;
}

} // namespace kv
