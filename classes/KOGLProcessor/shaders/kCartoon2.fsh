// Cartoon with ramps: the picture mixed with the smoothed mask away from edges, its gray
// mapped through a dark ramp that ends in a warm red, and the edges drawn black.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;
uniform float u_lwidth;
uniform sampler2D s_texMsk1;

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

// Piecewise linear through 0, 0.05, 0.3, 0.5 and (0.3, 0.1, 0.1) at g = 0, 1/4, 1/2, 3/4, 1.
vec3 ramp(float g)
{
    float x = clamp(g, 0.0, 1.0) * 4.0;
    if (x < 1.0)
        return mix(vec3(0.0), vec3(0.05), x);
    if (x < 2.0)
        return mix(vec3(0.05), vec3(0.3), x - 1.0);
    if (x < 3.0)
        return mix(vec3(0.3), vec3(0.5), x - 2.0);
    return mix(vec3(0.5), vec3(0.3, 0.1, 0.1), x - 3.0);
}

void main()
{
    float e = edgeMeasure(v_texCoord);
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    vec3 mixed = mix(c, m, 1.0 - e).rgb;
    vec3 toned = ramp(dot(mixed, kGrayWeights));
    gl_FragColor = vec4(toned * (1.0 - e), 1.0);
}
