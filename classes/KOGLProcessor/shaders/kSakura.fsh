// Sakura tone: softer colour, a little more contrast, a pink screen tint, softer colour again,
// then the transition fade. Alpha is written as 1.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_time;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);
const vec4 kTint = vec4(80.0 / 255.0, 0.0, 28.0 / 255.0, 1.0);

vec3 adjustSaturation(vec3 c, float s)
{
    float gray = dot(c, kGrayWeights);
    return mix(vec3(gray), c, s + 1.0);
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    c.rgb = adjustSaturation(c.rgb, -0.3);
    c.rgb = 0.5 + (c.rgb - 0.5) * 1.15;
    c = c + kTint - c * kTint;
    c.a = 1.0;
    c.rgb = adjustSaturation(c.rgb, -0.2);
    float fade = abs(2.0 * u_time - 1.0);
    gl_FragColor = vec4(c.rgb * fade, 1.0);
}
