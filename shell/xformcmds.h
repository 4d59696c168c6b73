// The Edit menu's transforms (Quantize, Interpolate, Length, Slide,
// Retrograde, Pitch transpose, Velocity scale, Controller fill; Fit
// improvisation has no dialog and is the worker itself) and the GoTo
// menu's Search and Search Again: each asks
// with its dialog (and, when chosen, the event filter dialog), then runs
// the worker of edit/transform.h or edit/search.h. The dialogs' settings
// are kept for the run; the time fields start at the From and Thru markers.
#pragma once

namespace melo {

void QuantizeCommand();
void InterpolateCommand();
void LengthCommand();
void SlideCommand();
void RetrogradeCommand();
void TransposeCommand();
void VelocityScaleCommand();
void ControllerFillCommand();
void SearchCommand();
void SearchAgainCommand();

// The kept settings back to their defaults (for tests).
void ResetTransformCommandSettings();

}  // namespace melo
