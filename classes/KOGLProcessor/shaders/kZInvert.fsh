// Two-centre warp: the picture is folded around the points u_cen and its mirror through the
// middle, drifting sideways with u_time and brightest near the two centres; opaque.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform vec2 u_cen;
uniform float u_time;

void main()
{
    vec2 p = 2.0 * v_texCoord - 1.0;
    vec2 m = 2.0 * u_cen - 1.0;
    vec2 a = p - m;
    vec2 b = p + m;
    float da = length(a);
    float db = length(b);
    vec2 source = vec2(0.2 * u_time + (da - db) * 0.25,
                       sin(2.0 * (atan(a.y, a.x) - atan(b.y, b.x))));
    vec3 c = texture2D(s_texture, source).rgb / (0.1 + 0.8 * da * db);
    gl_FragColor = vec4(c, 1.0);
}
