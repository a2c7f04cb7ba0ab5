// Red and black tone: the picture overlaid with the inverted gray of the mask (half strength),
// turned gray, overlaid with itself, then the transition fade. Alpha is written as 1.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_time;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

float overlayChannel(float a, float b)
{
    return a > 0.5 ? b + (1.0 - b) * (a - 0.5) / 0.5 : a * b / 0.5;
}

vec3 overlay(vec3 a, vec3 b)
{
    return vec3(overlayChannel(a.r, b.r), overlayChannel(a.g, b.g), overlayChannel(a.b, b.b));
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    float k = 1.0 - dot(m.rgb, kGrayWeights);
    vec4 o = vec4(overlay(c.rgb, vec3(k)), c.a);
    c = mix(c, o, 0.5);
    c.rgb = vec3(dot(c.rgb, kGrayWeights));
    c = vec4(overlay(c.rgb, c.rgb), c.a);
    float fade = abs(2.0 * u_time - 1.0);
    gl_FragColor = vec4(c.rgb * fade, 1.0);
}
