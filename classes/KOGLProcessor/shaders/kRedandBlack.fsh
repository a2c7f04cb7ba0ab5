// Red and black: only the reds keep their colour, everything else turns gray; a curve-mapped,
// nearly gray copy is hard-lit over it, then the transition fade.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texLt1;
uniform float u_time;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

vec3 curveLookup(vec3 c)
{
    return vec3(texture2D(s_texLt1, vec2(c.r, 0.5)).r,
                texture2D(s_texLt1, vec2(c.g, 0.5)).g,
                texture2D(s_texLt1, vec2(c.b, 0.5)).b);
}

// HSL hue, 0 to 1 (red at both ends); 0 for grays.
float hslHue(vec3 c)
{
    float hi = max(max(c.r, c.g), c.b);
    float lo = min(min(c.r, c.g), c.b);
    float d = hi - lo;
    if (d <= 0.0)
        return 0.0;
    float h;
    if (hi == c.r)
        h = (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0);
    else if (hi == c.g)
        h = (c.b - c.r) / d + 2.0;
    else
        h = (c.r - c.g) / d + 4.0;
    return h / 6.0;
}

float hardLight(float a, float b)
{
    return b < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
}

void main()
{
    vec3 c = texture2D(s_texture, v_texCoord).rgb;
    float gray = dot(c, kGrayWeights);
    // Reds lie near hue 0 and 1, i.e. far from 0.5: their weight toward gray is 0.
    float w = 1.0 - smoothstep(150.0 / 360.0, 165.0 / 360.0, abs(hslHue(c) - 0.5));
    vec3 base = mix(c, vec3(gray), w);

    vec3 top = curveLookup(c);
    top = mix(top, vec3(dot(top, kGrayWeights)), 0.9);

    vec3 lit = vec3(hardLight(base.r, top.r), hardLight(base.g, top.g), hardLight(base.b, top.b));
    gl_FragColor = vec4(lit * abs(2.0 * u_time - 1.0), 1.0);
}
