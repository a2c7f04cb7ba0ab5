// Glow fusion: the blurred copy (the mask) goes through the tone curve and loses some colour,
// then is overlaid with the picture. Alpha is written as 1.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform sampler2D s_texLt1;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

vec3 adjustSaturation(vec3 c, float s)
{
    float gray = dot(c, kGrayWeights);
    return mix(vec3(gray), c, s + 1.0);
}

vec3 curveLookup(vec3 c)
{
    return vec3(texture2D(s_texLt1, vec2(c.r, 0.5)).r,
                texture2D(s_texLt1, vec2(c.g, 0.5)).g,
                texture2D(s_texLt1, vec2(c.b, 0.5)).b);
}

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
    vec3 n = adjustSaturation(curveLookup(m.rgb), -0.4);
    gl_FragColor = vec4(overlay(n, c.rgb), 1.0);
}
