// The passes of filters 1, 3 and 6 and the film overlay of filter 3.
//
// Not drawn yet: the three passes draw the colour pass in their place (into the final target,
// with the lens grid when asked), and the overlay draws nothing, so every road through the frame
// entry still ends in the view or the frame texture.
#include "KOGLRender.h"

void KOGLRender::renderDream() { renderMovieEffect(); }

void KOGLRender::renderSakura() { renderMovieEffect(); }

void KOGLRender::renderRedAndBlack2() { renderMovieEffect(); }

void KOGLRender::drawVignette() {}

void KOGLRender::drawNoise() {}
