// Round dot: opaque black inside the circle inscribed in the point, transparent outside.
precision highp float;

void main()
{
    if (distance(gl_PointCoord, vec2(0.5)) <= 0.5)
        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
    else
        gl_FragColor = vec4(0.0);
}
