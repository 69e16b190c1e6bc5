// Pointer, wheel, keyboard and dropped files.
//
// A press picks the kind of drag (Drag) from the button and the place:
// panning, zooming or moving the current epoch; moves apply it relative to
// the state taken at the press. The QML plot view forwards its mouse and
// wheel events here, so everything works on a window that is never shown.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "chart_frame.h"
#include "common/trace.h"
#include "plot/plot.h"

namespace {

// Plot type groups of the pointer and key handling.
bool isTrack(int type) { return type == 0; }
// Types 1 to 5 work on up to three panes in StackFrames. Type 9 shares their handlers, but hit
// tests there look at the pane with index 1 alone, and the cursor follows observation epochs
// instead of solutions.
bool isStack(int type) { return (type >= 1 && type <= 5) || type == 9; }
bool isFull(int type) { return type == 6 || type == 8; }

}  // namespace

// ---------------------------------------------------------------- press, move, release

void Plot::mousePressEvent(QMouseEvent* event) {
    const int x = event->x(), y = event->y();
    trace_log(3, "DispMouseDown: X=%d Y=%d\n", x, y);
    PressX = x;
    PressY = y;
    // MenuFixHoriz drags add their offset to this saved value, so it has to be taken before the
    // first move.
    TimeCursorPos0 = TimeCursorPos;
    const Qt::MouseButtons buttons = event->buttons();
    // Left wins when both buttons are down. The handlers below add an offset to this base, so a
    // right-button code lies 10 above its left-button partner: the same spot gives 4 or 14, or 5
    // and 15.
    Drag = (buttons & Qt::LeftButton) ? 1 : (buttons & Qt::RightButton) ? 11 : 0;

    if (isTrack(PlotType)) {
        MouseDownTrk(x, y);
    } else if (isStack(PlotType)) {
        MouseDownSol(x, y);
    } else if (isFull(PlotType)) {
        MouseDownObs(x, y);
    } else {
        // Other plot types have no drag, and a zero here makes mouseMoveEvent return early.
        Drag = 0;
    }
    RangeList->hide();
    UpdatePoint(x, y);
    emit PointInfoUpdated(Message2->text());
}

void Plot::MouseDownTrk(int x, int y) {
    trace_log(3, "MouseDownTrk: X=%d Y=%d\n", x, y);
    // A left press on a track point selects that epoch instead of starting a pan. Clearing Drag
    // afterwards keeps the following moves from shifting the map while the button is still held.
    if (Drag == 1 && BtnShowTrack->isChecked() && (BtnSol1->isChecked() || BtnSol2->isChecked())) {
        const int sel = CurrentLayer();
        const int i = SearchPosIndex(x, y, sel);
        if (i >= 0) {
            SolIndex[sel] = i;
            UpdateTime();
            UpdateInfo();
            Drag = 0;
            Refresh();
            return;
        }
    }
    // Moves are computed from this snapshot and not from the previous move, so rounding does not
    // build up and returning to the press point restores the view.
    TrackFrame->GetCenter(DragCent[0], DragCent[1]);
    TrackFrame->GetScale(DragScale[0], DragScale[1]);
    setCursor(Drag == 1 ? Qt::SizeAllCursor : Qt::SplitVCursor);
}

// Returns the time of the selected observation or solution, or a zero time when there is none,
// which OnCursorHandle takes as no handle. With observations set but no usable index, types other
// than 6 and 8 fall back to the current layer's solution.
gnsstime_t Plot::CurrentEpochTime(bool observations) {
    // IndexObs holds one entry more than there are epochs, so its size less one is the epoch
    // count; an empty index gives -1 and fails the range test.
    const int epochs = static_cast<int>(IndexObs.size()) - 1;
    if (observations && ObsIndex >= 0 && ObsIndex < epochs && IndexObs[ObsIndex] < Obs.n) {
        return Obs.data[IndexObs[ObsIndex]].time;
    }
    if (PlotType == 6 || PlotType == 8) return gnsstime_t{0, 0.0};
    const int sel = CurrentLayer();
    const plotsolrec_t* sol = getsol(&SolData[sel], SolIndex[sel]);
    return sol ? sol->time : gnsstime_t{0, 0.0};
}

// Tells whether the pointer is on the grip of the epoch cursor, at the upper y limit of the frame.
// With MenuFixHoriz checked there is no grip, since a pan then shifts TimeCursorPos instead.
bool Plot::OnCursorHandle(ChartFrame* frame, gnsstime_t time, int x, int y) {
    if ((time.time == 0 && time.fraction == 0.0) || MenuFixHoriz->isChecked()) return false;
    double xl[2], yl[2];
    frame->GetLimits(xl, yl);
    QPoint p;
    frame->PosToPixel(TimeToAxis(time), yl[1], p);
    const double dx = x - p.x(), dy = y - p.y();
    // The grip is a circle of 5 pixels radius, edge excluded: an offset of (3, 3) gives 18 and
    // hits, (3, 4) gives 25 and misses.
    return dx * dx + dy * dy < 25.0;
}

// Turns the press into a drag code that MouseMoveSol decodes by range: 1 to 3 pan pane 0 to 2 both
// ways, 4 pans horizontally, 5 to 7 pan one pane vertically, 14 zooms horizontally, 15 to 17 zoom
// one pane vertically, and 20 moves the current epoch. The ranges in both methods must change
// together.
void Plot::MouseDownSol(int x, int y) {
    trace_log(3, "MouseDownSol: X=%d Y=%d\n", x, y);
    // The grip is tested first because it lies within the frame, where the pane tests below would
    // otherwise claim the press.
    if (OnCursorHandle(StackFrames[0], CurrentEpochTime(PlotType == 9), x, y)) {
        setCursor(Qt::SizeHorCursor);
        Drag = 20;
        Refresh();
        return;
    }
    const bool shown[3] = {BtnOn1->isChecked(), BtnOn2->isChecked(), BtnOn3->isChecked()};
    int code = -1;
    for (int i = PlotType == 9 ? 1 : 0; i < (PlotType == 9 ? 2 : 3); i++) {
        if (!shown[i]) continue;
        // Taken before the hit test, so on a return from the loop the snapshot belongs to the pane
        // that was hit, whose vertical centre and scale the move needs.
        StackFrames[i]->GetCenter(DragCent[0], DragCent[1]);
        StackFrames[i]->GetScale(DragScale[0], DragScale[1]);
        code = StackFrames[i]->ClipCode(QPoint(x, y));
        if (Drag == 1 && code == 0) {
            setCursor(Qt::SizeAllCursor);
            Drag = 1 + i;
            return;
        }
        if (code == 1) {
            setCursor(Drag == 1 ? Qt::SizeVerCursor : Qt::SplitVCursor);
            // For pane 2 this gives 1 + 4 + 2 = 7 with the left button and 11 + 4 + 2 = 17 with
            // the right.
            Drag += 4 + i;
            return;
        }
        // A right press with code 0 ends the search here and becomes a horizontal zoom below.
        // Without the break, a later pane would overwrite the code.
        if (code == 0) break;
    }
    // The code is that of the last pane tested, so a code of 8 counts just for the last shown
    // pane. With no pane shown it is still -1 and the press starts nothing.
    if (code != 0 && code != 8) {
        Drag = 0;
        return;
    }
    setCursor(Drag == 1 ? Qt::SizeHorCursor : Qt::SplitHCursor);
    Drag += 3;
}

void Plot::MouseDownObs(int x, int y) {
    trace_log(3, "MouseDownObs: X=%d Y=%d\n", x, y);
    if (OnCursorHandle(FullFrame, CurrentEpochTime(true), x, y)) {
        setCursor(Qt::SizeHorCursor);
        Drag = 20;
        Refresh();
        return;
    }
    FullFrame->GetCenter(DragCent[0], DragCent[1]);
    FullFrame->GetScale(DragScale[0], DragScale[1]);
    const int code = FullFrame->ClipCode(QPoint(x, y));
    if (code != 0 && code != 8) {
        Drag = 0;
        return;
    }
    setCursor(Drag == 1 ? Qt::SizeHorCursor : Qt::SplitHCursor);
    // Gives 4 for a left press (pan) and 14 for a right press (horizontal zoom), matching the
    // ranges in MouseMoveObs.
    Drag += 3;
}

void Plot::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->x(), y = event->y();
    trace_log(4, "DispMouseMove: X=%d Y=%d\n", x, y);
    if (std::abs(x - PointerPos[0]) < 1 && std::abs(y - PointerPos[1]) < 1) return;
    // Only a held button drags: Drag also stays up for the fast drawing after
    // a size change, and a pointer merely passing then must not pan the plot.
    if (Drag == 0 || event->buttons() == Qt::NoButton) return;
    PointerPos[0] = x;
    PointerPos[1] = y;
    // Scales are axis units per pixel. The centre moves against the pointer so that the content
    // follows it: 50 pixels to the right at a scale of 0.1 shift the centre by -5. The y term has
    // the opposite sign because pixel rows grow downwards.
    const double dx = (PressX - x) * DragScale[0], dy = (y - PressY) * DragScale[1];
    // Each 100 pixels double or halve the scale: 100 to the right gives fx = 0.5, which zooms in.
    const double fx = std::pow(2.0, (PressX - x) / 100.0), fy = std::pow(2.0, (y - PressY) / 100.0);
    if (isTrack(PlotType)) {
        MouseMoveTrk(x, y, dx, dy, fx, fy);
    } else if (isStack(PlotType)) {
        MouseMoveSol(x, y, dx, dy, fx, fy);
    } else if (isFull(PlotType)) {
        MouseMoveObs(x, y, dx, dy, fx, fy);
    }
    MenuCenterOri->setChecked(false);
    // Limits redrawing during a drag to about one per 15 ms. The view state is already up to date,
    // and the release draws whatever was skipped.
    if (DragTime.elapsed() > 15) {
        Refresh();
        DragTime.restart();
    }
}

void Plot::MouseMoveTrk(int x, int y, double dx, double dy, double fx, double fy) {
    trace_log(4, "MouseMoveTrk: X=%d Y=%d\n", x, y);
    (void)fx;
    if (Drag == 1) {
        if (!MenuFixHoriz->isChecked()) TrackFrame->SetCenter(DragCent[0] + dx, DragCent[1] + dy);
    } else if (Drag > 1) {
        TrackFrame->SetScale(DragScale[0] * fy, DragScale[1] * fy);
    }
}

void Plot::MouseMoveSol(int x, int y, double dx, double dy, double fx, double fy) {
    trace_log(4, "MouseMoveSol: X=%d Y=%d\n", x, y);
    const bool fixHoriz = MenuFixHoriz->isChecked();
    const bool fixVert = MenuFixVert->isChecked() && MenuFixVert->isEnabled();
    if (Drag >= 1 && Drag <= 4) {
        double xc = 0.0, yc = 0.0;
        // All three panes take the same horizontal centre, shown or not, which keeps their time
        // axes aligned. Just the pane under the press moves vertically, and code 4 matches no
        // pane.
        for (int i = 0; i < 3; i++) {
            StackFrames[i]->GetCenter(xc, yc);
            if (!fixHoriz) xc = DragCent[0] + dx;
            if (i == Drag - 1 && !fixVert) yc = DragCent[1] + dy;
            StackFrames[i]->SetCenter(xc, yc);
        }
        SetCentX(xc);
        if (fixHoriz) {
            const double w = StackFrames[0]->Width;
            // The view stays put and the cursor position shifts instead, in a range from -1 to 1
            // across the width: 200 pixels on an 800 pixel pane add 0.5.
            TimeCursorPos = std::max(-1.0, std::min(2.0 * (x - PressX) / w + TimeCursorPos0, 1.0));
        }
    } else if (Drag >= 5 && Drag <= 7) {
        ChartFrame* frame = StackFrames[Drag - 5];
        double xc, yc;
        frame->GetCenter(xc, yc);
        if (!fixVert) frame->SetCenter(xc, DragCent[1] + dy);
    } else if (Drag >= 8 && Drag <= 14) {
        for (ChartFrame* frame : StackFrames) {
            double sx, sy;
            frame->GetScale(sx, sy);
            frame->SetScale(fx * DragScale[0], sy);
        }
        SetScaleX(fx * DragScale[0]);
    } else if (Drag >= 15 && Drag <= 17) {
        ChartFrame* frame = StackFrames[Drag - 15];
        double sx, sy;
        frame->GetScale(sx, sy);
        frame->SetScale(sx, fy * DragScale[1]);
    } else if (Drag == 20) {
        MoveCurrentEpoch(StackFrames[0], x, y, PlotType == 9);
    }
}

void Plot::MouseMoveObs(int x, int y, double dx, double dy, double fx, double fy) {
    trace_log(4, "MouseMoveObs: X=%d Y=%d\n", x, y);
    (void)fy;
    const bool fixHoriz = MenuFixHoriz->isChecked();
    if (Drag >= 1 && Drag <= 4) {
        double xc, yc;
        FullFrame->GetCenter(xc, yc);
        if (!fixHoriz) xc = DragCent[0] + dx;
        if (!MenuFixVert->isChecked()) yc = DragCent[1] + dy;
        FullFrame->SetCenter(xc, yc);
        SetCentX(xc);
        if (fixHoriz) {
            const double w = FullFrame->Width;
            TimeCursorPos = std::max(-1.0, std::min(2.0 * (x - PressX) / w + TimeCursorPos0, 1.0));
        }
    } else if (Drag >= 5 && Drag <= 14) {
        double sx, sy;
        FullFrame->GetScale(sx, sy);
        FullFrame->SetScale(fx * DragScale[0], sy);
        SetScaleX(fx * DragScale[0]);
    } else if (Drag == 20) {
        MoveCurrentEpoch(FullFrame, x, y, true);
    }
}

// Selects the first epoch at or after the pointer's time, or the last one if the pointer is beyond
// it. With epochs at 0, 30 and 60, a pointer at 40 picks 60. The scan relies on ascending times;
// drawing is left to the caller.
void Plot::MoveCurrentEpoch(ChartFrame* frame, int x, int y, bool observations) {
    double xp, yp;
    frame->PixelToPos(QPoint(x, y), xp, yp);
    if (observations) {
        const int epochs = static_cast<int>(IndexObs.size()) - 1;
        if (epochs <= 0) return;
        int k = 0;
        while (k < epochs - 1 && TimeToAxis(Obs.data[IndexObs[k]].time) < xp) k++;
        ObsIndex = k;
    } else {
        // Through getsol: in time order also in a ring buffer, whose storage
        // starts anywhere.
        const int sel = CurrentLayer();
        plotsolbuf_t* sol = &SolData[sel];
        if (sol->n <= 0) return;
        int i = 0;
        while (i < sol->n - 1 && TimeToAxis(getsol(sol, i)->time) < xp) i++;
        SolIndex[sel] = i;
    }
    UpdateTime();
}

void Plot::mouseReleaseEvent(QMouseEvent* event) {
    trace_log(3, "DispMouseUp: X=%d Y=%d\n", event->x(), event->y());
    // Releasing one button ends the drag even if another is still held. Drag is cleared before the
    // redraw, so that the final picture is not drawn as part of a drag.
    Drag = 0;
    setCursor(Qt::ArrowCursor);
    Refresh();
}

void Plot::leaveEvent(QEvent* event) {
    (void)event;
    trace_log(3, "DispMouseLeave\n");
    // Negative coordinates mark the pointer as outside, and wheelEvent ignores the wheel while
    // they stand.
    PointerPos[0] = PointerPos[1] = -1;
    Message2->setVisible(false);
    Message2->setText(QString());
}

// ---------------------------------------------------------------- wheel

void Plot::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    trace_log(4, "MouseWheel: WheelDelta=%d\n", delta);
    event->accept();
    if (PointerPos[0] < 0 || PointerPos[1] < 0) return;
    // A usual wheel notch of 120 gives 2^-0.1, about 0.93, so turning away from the user zooms in
    // and ten notches halve the scale.
    const double f = std::pow(2.0, -delta / 1200.0);
    // The pane under the wheel event itself, not under the last drag.
    const QPoint p = event->position().toPoint();
    if (isTrack(PlotType)) {
        double sx, sy;
        TrackFrame->GetScale(sx, sy);
        TrackFrame->SetScale(sx * f, sy * f);
    } else if (isStack(PlotType)) {
        const bool shown[3] = {BtnOn1->isChecked(), BtnOn2->isChecked(), BtnOn3->isChecked()};
        int code = -1;
        for (int i = PlotType == 9 ? 1 : 0; i < (PlotType == 9 ? 2 : 3); i++) {
            if (!shown[i]) continue;
            code = StackFrames[i]->ClipCode(p);
            if (code == 0 || code == 1 || code == 2) {
                double sx, sy;
                StackFrames[i]->GetScale(sx, sy);
                StackFrames[i]->SetScale(sx, sy * f);
            }
        }
        // As with a press, the last shown pane's code decides. The horizontal zoom then goes to
        // all panes, to keep them on one time scale.
        if (code == 8) {
            double sx = 0.0, sy;
            for (ChartFrame* frame : StackFrames) {
                frame->GetScale(sx, sy);
                frame->SetScale(sx * f, sy);
            }
            SetScaleX(sx * f);
        }
    } else if (isFull(PlotType)) {
        const int code = FullFrame->ClipCode(p);
        if (code == 0 || code == 8) {
            double sx, sy;
            FullFrame->GetScale(sx, sy);
            FullFrame->SetScale(sx * f, sy);
            SetScaleX(sx * f);
        }
    } else {
        return;
    }
    Refresh();
}

// ---------------------------------------------------------------- keys

void Plot::keyPressEvent(QKeyEvent* event) {
    trace_log(3, "FormKeyDown:\n");
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::AltModifier) return;
    // Steps are in pixels and are multiplied by the scale, so a key press moves the view equally
    // far on screen at any zoom.
    const double step = (mods & Qt::ShiftModifier) ? 1.0 : 10.0;
    const double zoom = 1.05;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool up = key == Qt::Key_Up, down = key == Qt::Key_Down;
    const bool left = key == Qt::Key_Left, right = key == Qt::Key_Right;
    const bool fixHoriz = MenuFixHoriz->isChecked(), fixVert = MenuFixVert->isChecked();
    double xc, yc, sx, sy;

    if (isTrack(PlotType)) {
        TrackFrame->GetCenter(xc, yc);
        TrackFrame->GetScale(sx, sy);
        if (ctrl) {
            if (up) TrackFrame->SetScale(sx / zoom, sy / zoom);
            if (down) TrackFrame->SetScale(sx * zoom, sy * zoom);
        } else if (!fixHoriz) {
            if (up) yc += step * sy;
            if (down) yc -= step * sy;
            if (left) xc -= step * sx;
            if (right) xc += step * sx;
            TrackFrame->SetCenter(xc, yc);
        }
    } else if (PlotType >= 1 && PlotType <= 5) {
        if (up || down) {
            for (ChartFrame* frame : StackFrames) {
                frame->GetCenter(xc, yc);
                frame->GetScale(sx, sy);
                if (ctrl) {
                    frame->SetScale(sx, up ? sy / zoom : sy * zoom);
                } else if (!fixVert) {
                    frame->SetCenter(xc, up ? yc + step * sy : yc - step * sy);
                }
            }
        } else {
            // The third pane supplies the horizontal centre and scale, and the result is copied to
            // all panes while each keeps its vertical values.
            StackFrames[2]->GetCenter(xc, yc);
            StackFrames[2]->GetScale(sx, sy);
            if (ctrl) {
                sx = left ? sx * zoom : sx / zoom;
                for (ChartFrame* frame : StackFrames) {
                    double fsx, fsy;
                    frame->GetScale(fsx, fsy);
                    frame->SetScale(sx, fsy);
                }
            } else if (!fixHoriz) {
                xc = left ? xc - step * sx : xc + step * sx;
                for (ChartFrame* frame : StackFrames) {
                    double fxc, fyc;
                    frame->GetCenter(fxc, fyc);
                    frame->SetCenter(xc, fyc);
                }
            }
        }
    } else if (PlotType == 6 || PlotType == 8 || PlotType == 9) {
        FullFrame->GetCenter(xc, yc);
        FullFrame->GetScale(sx, sy);
        if (ctrl) {
            if (up) FullFrame->SetScale(sx, sy / zoom);
            if (down) FullFrame->SetScale(sx, sy * zoom);
            if (left) FullFrame->SetScale(sx * zoom, sy);
            if (right) FullFrame->SetScale(sx / zoom, sy);
        } else {
            if (up && !fixVert) yc += step * sy;
            if (down && !fixVert) yc -= step * sy;
            if (left && !fixHoriz) xc -= step * sx;
            if (right && !fixHoriz) xc += step * sx;
            FullFrame->SetCenter(xc, yc);
        }
    }
    Refresh();
}

// ---------------------------------------------------------------- dropped files

void Plot::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void Plot::dropEvent(QDropEvent* event) {
    trace_log(3, "DropFiles\n");
    const QMimeData* data = event->mimeData();
    if (ConnectState || !data || !data->hasUrls()) return;
    QStringList files;
    for (const QUrl& url : data->urls()) files << url.toLocalFile();
    if (files.isEmpty()) return;
    if (files.size() == 1) {
        const QString suffix = QFileInfo(files.first()).suffix();
        if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
            // A single image serves as background, for the map or the sky plot depending on the
            // type. Other types drop it, so it is not parsed as a solution.
            if (PlotType == 0) {
                ReadMapData(files.first());
            } else if (PlotType == 7 || PlotType == 11) {
                ReadSkyData(files.first());
            }
            return;
        }
    }
    // The first file decides how the whole list is read.
    if (IsObservationFile(files.first())) {
        ReadObsRnx(files);
    } else {
        // Solutions go to the second layer if its button alone is checked; with both or neither
        // checked they go to the first.
        ReadSol(files, BtnSol2->isChecked() && !BtnSol1->isChecked() ? 1 : 0);
    }
}
