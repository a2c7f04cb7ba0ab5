// Colour blend: hue and saturation of the picture with the lightness of the mask, alpha the
// mean of both; applied by u_blendAlpha.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_blendAlpha;

// (hue 0 to 1, saturation, lightness)
vec3 rgbToHsl(vec3 c)
{
    float hi = max(max(c.r, c.g), c.b);
    float lo = min(min(c.r, c.g), c.b);
    float l = 0.5 * (hi + lo);
    float d = hi - lo;
    if (d <= 0.0)
        return vec3(0.0, 0.0, l);
    float s = l < 0.5 ? d / (hi + lo) : d / (2.0 - hi - lo);
    float h;
    if (hi == c.r)
        h = (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0);
    else if (hi == c.g)
        h = (c.b - c.r) / d + 2.0;
    else
        h = (c.r - c.g) / d + 4.0;
    return vec3(h / 6.0, s, l);
}

float hueToChannel(float p, float q, float t)
{
    t = fract(t);
    if (t < 1.0 / 6.0)
        return p + (q - p) * 6.0 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3.0)
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

vec3 hslToRgb(vec3 hsl)
{
    if (hsl.y <= 0.0)
        return vec3(hsl.z);
    float q = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
    float p = 2.0 * hsl.z - q;
    return vec3(hueToChannel(p, q, hsl.x + 1.0 / 3.0),
                hueToChannel(p, q, hsl.x),
                hueToChannel(p, q, hsl.x - 1.0 / 3.0));
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    vec3 hsl = rgbToHsl(c.rgb);
    hsl.z = rgbToHsl(m.rgb).z;
    vec4 blended = vec4(hslToRgb(hsl), 0.5 * (c.a + m.a));
    gl_FragColor = mix(c, blended, u_blendAlpha);
}
