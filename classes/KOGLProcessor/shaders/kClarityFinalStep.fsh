// Clarity, last step: the mask overlaid on the picture by u_blendAlpha, overlaid again with the
// picture and mixed half back, then saturation, curve and second saturation.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform sampler2D s_texLt1;
uniform float u_blendAlpha;
uniform float u_sat;
uniform float u_sat2;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

vec3 overlayBlend(vec3 a, vec3 b)
{
    vec3 hi = b + (1.0 - b) * (a - 0.5) / 0.5;
    vec3 lo = a * b / 0.5;
    return mix(lo, hi, vec3(greaterThan(a, vec3(0.5))));
}

vec3 adjustSaturation(vec3 c, float s)
{
    float g = dot(c, kGrayWeights);
    return mix(vec3(g), c, s + 1.0);
}

vec3 curveLookup(vec3 c)
{
    return vec3(texture2D(s_texLt1, vec2(c.r, 0.5)).r,
                texture2D(s_texLt1, vec2(c.g, 0.5)).g,
                texture2D(s_texLt1, vec2(c.b, 0.5)).b);
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec3 m = texture2D(s_texMsk1, v_texCoord).rgb;
    vec3 g = mix(c.rgb, overlayBlend(c.rgb, m), u_blendAlpha);
    g = mix(overlayBlend(g, c.rgb), c.rgb, 0.5);
    g = adjustSaturation(g, u_sat);
    g = curveLookup(clamp(g, 0.0, 1.0));
    g = adjustSaturation(g, u_sat2);
    gl_FragColor = vec4(g, c.a);
}
