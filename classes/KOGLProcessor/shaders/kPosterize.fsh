// Poster look: HSL lightness rounded up to thirds (to twelfths in the shadows, below 0.2, so
// dark parts keep some detail), then darkened toward black along the edges; opaque.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;
uniform float u_lwidth;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

float grayAt(vec2 p)
{
    return dot(texture2D(s_texture, p).rgb, kGrayWeights);
}

// Sobel gradient of the gray picture over the eight neighbours one texel away, times the
// gain u_lwidth: 0 on flat areas, 1 on strong edges.
float edgeMeasure(vec2 p)
{
    vec2 d = vec2(1.0 / u_tx, 1.0 / u_ty);
    float tl = grayAt(p + vec2(-d.x,  d.y));
    float t  = grayAt(p + vec2( 0.0,  d.y));
    float tr = grayAt(p + vec2( d.x,  d.y));
    float l  = grayAt(p + vec2(-d.x,  0.0));
    float r  = grayAt(p + vec2( d.x,  0.0));
    float bl = grayAt(p + vec2(-d.x, -d.y));
    float b  = grayAt(p + vec2( 0.0, -d.y));
    float br = grayAt(p + vec2( d.x, -d.y));
    float dX = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
    float dY = (tl + 2.0 * t + tr) - (bl + 2.0 * b + br);
    return clamp((abs(dX) + abs(dY)) * u_lwidth, 0.0, 1.0);
}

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
    vec3 c = texture2D(s_texture, v_texCoord).rgb;
    vec3 hsl = rgbToHsl(c);
    float steps = hsl.z < 0.2 ? 12.0 : 3.0;
    hsl.z = min(ceil(hsl.z * steps) / steps, 1.0);
    vec3 poster = hslToRgb(hsl);

    float e = edgeMeasure(v_texCoord);
    float dark = clamp((e - 0.5) * 1.5 + 0.5, 0.0, 1.0);
    gl_FragColor = vec4(mix(poster, vec3(0.0), dark), 1.0);
}
