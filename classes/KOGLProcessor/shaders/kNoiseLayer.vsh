// Noise specks: one point sprite per vertex, with its own position, colour and size. A size
// below one pixel (the renderer draws sizes from 0) is drawn as one pixel: GL leaves smaller
// points undefined.
attribute vec4 a_pointPosition;
attribute vec4 a_pointColor;
attribute float a_pointSize;
varying vec4 v_pointColor;

void main()
{
    gl_Position = a_pointPosition;
    v_pointColor = a_pointColor;
    gl_PointSize = max(a_pointSize, 1.0);
}
