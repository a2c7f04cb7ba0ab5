// Scratch lines: the line's colour as it is, alpha included.
precision highp float;
varying vec4 v_lineColor;

void main()
{
    gl_FragColor = v_lineColor;
}
