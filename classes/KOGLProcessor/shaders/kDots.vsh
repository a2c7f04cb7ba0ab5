// Vertex stage of the round dots: point position, colour and size as given.
attribute vec4 a_pointPosition;
attribute vec4 a_pointColor;
attribute float a_pointSize;
varying vec4 v_pointColor;

void main()
{
    gl_Position = a_pointPosition;
    v_pointColor = a_pointColor;
    gl_PointSize = a_pointSize;
}
