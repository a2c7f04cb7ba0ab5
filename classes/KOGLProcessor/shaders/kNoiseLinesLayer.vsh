// Scratch lines: line vertices with their own position and colour. The size attribute belongs
// to the vertex layout but is not read; lines are drawn at the GL line width.
attribute vec4 a_linePosition;
attribute vec4 a_lineColor;
attribute float a_lineSize;
varying vec4 v_lineColor;

void main()
{
    gl_Position = a_linePosition;
    v_lineColor = a_lineColor;
}
