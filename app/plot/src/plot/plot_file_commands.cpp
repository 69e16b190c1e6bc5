// Commands of the stand-alone window that open, save and copy files and run
// the observation quality check. Until they are built they only trace.
#include "common/trace.h"
#include "plot/plot.h"

void Plot::MenuOpenSol1Click() { trace_log(3, "MenuOpenSol1Click\n"); }

void Plot::MenuOpenSol2Click() { trace_log(3, "MenuOpenSol2Click\n"); }

void Plot::MenuOpenMapImageClick() { trace_log(3, "MenuOpenMapImage\n"); }

void Plot::MenuOpenShapeClick() { trace_log(3, "MenuOpenShapePath\n"); }

void Plot::MenuOpenSkyImageClick() { trace_log(3, "MenuOpenSkyImage\n"); }

void Plot::MenuOpenObsClick() { trace_log(3, "MenuOpenObsClick\n"); }

void Plot::MenuOpenNavClick() { trace_log(3, "MenuOpenNavClick\n"); }

void Plot::MenuOpenElevMaskClick() { trace_log(3, "MenuOpenElevMaskClick\n"); }

void Plot::MenuOpenWaypointClick() { trace_log(3, "MenuOpenWaypointClick\n"); }

void Plot::MenuSaveDopClick() { trace_log(3, "MenuSaveDopClick\n"); }

void Plot::MenuSaveSnrMpClick() { trace_log(3, "MenuSaveSnrMpClick\n"); }

void Plot::MenuSaveElMaskClick() { trace_log(3, "MenuSaveElMaskClick\n"); }

void Plot::MenuSaveWaypointClick() { trace_log(3, "MenuSaveWaypointClick\n"); }

void Plot::MenuSaveImageClick() {}

void Plot::MenuCopyClick() { trace_log(3, "MenuCopyClick\n"); }

void Plot::MenuQuitClick() { trace_log(3, "MenuQuitClick\n"); }

void Plot::MenuQcObsClick() { trace_log(3, "MenuQcObsClick\n"); }
