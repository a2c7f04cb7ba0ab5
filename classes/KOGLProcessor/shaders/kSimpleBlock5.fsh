// Mirror grid: the upper half shows the lower half mirrored, framed and divided at half height
// by black lines of width u_lwidth (u_lwidth * u_aspect across); faded.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_lwidth;
uniform float u_aspect;
uniform float u_time;

const float kColumns = 1.0;
const float kRows = 2.0;

void main()
{
    float s = v_texCoord.x;
    float t = v_texCoord.y;
    vec2 source = vec2(s, t > 0.5 ? 1.0 - t : t);
    vec3 c = texture2D(s_texture, source).rgb * abs(2.0 * u_time - 1.0);
    gl_FragColor = vec4(c, 1.0);

    if (abs(floor(kColumns * s + 0.5 / kColumns) / kColumns - s) < u_lwidth * u_aspect
        || abs(floor(kRows * t + 0.5 / kRows) / kRows - t) < u_lwidth)
        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
